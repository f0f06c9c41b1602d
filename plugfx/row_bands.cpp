/*
 * Cuts a picture's rows into near-equal bands and runs work on them in parallel, the calling
 * thread taking index 0.
 */
#include "plugfx/row_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace plugfx {

namespace {

// Fewer rows than this in a band cost more in starting a thread than they save.
constexpr int32_t kMinimumMovedRows = 64;

}  // namespace

std::vector<RowBand> rowBands(int32_t rows, int32_t minimumRows) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, hence the floor of one core. With 200 rows, a minimum of
    // 64 and enough cores, the bands are 0-66, 66-133 and 133-200.
    const int64_t count = std::clamp<int64_t>(rows / std::max(1, minimumRows), 1, cores);
    std::vector<RowBand> bands;
    for (int64_t i = 0; i < count; ++i) {
        bands.push_back({static_cast<int32_t>(rows * i / count), static_cast<int32_t>(rows * (i + 1) / count)});
    }
    return bands;
}

void runOnThreads(size_t count, const std::function<void(size_t index)>& work) {
    std::vector<std::thread> threads;
    size_t started = 1;
    try {
        for (; started < count; ++started) threads.emplace_back(work, started);
    } catch (const std::system_error&) {
        // `started` still holds the index whose thread failed to start, so nothing is skipped or
        // run twice.
        for (size_t i = started; i < count; ++i) work(i);
    }
    if (count > 0) work(0);
    for (std::thread& thread : threads) thread.join();
}

void forEachRowBand(int32_t rows, const std::function<void(const RowBand& band)>& work) {
    const std::vector<RowBand> bands = rowBands(rows, kMinimumMovedRows);
    runOnThreads(bands.size(), [&](size_t index) { work(bands[index]); });
}

}  // namespace plugfx
