// Sharing a picture's rows out among the machine's cores, for the tool's own passes over
// whole pictures (moving pixels, compressing them), where rows do not depend on each other.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace plugfx {

struct RowBand {
    int32_t first;
    int32_t end;  // one past the last row
};

// The rows cut into one band a core, each of at least `minimumRows` rows (one band where
// there are fewer rows than that).
std::vector<RowBand> rowBands(int32_t rows, int32_t minimumRows);

// Runs work(i) for each i below `count`, on threads of their own and the caller's thread,
// which takes 0; returns once every one has. Where no thread can be started, the caller's
// thread does the rest of the work itself. `work` must not throw.
void runOnThreads(size_t count, const std::function<void(size_t index)>& work);

// Runs work(band) for each band of the picture's rows as runOnThreads does.
void forEachRowBand(int32_t rows, const std::function<void(const RowBand& band)>& work);

}  // namespace plugfx
