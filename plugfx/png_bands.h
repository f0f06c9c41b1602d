// A PNG's image data compressed on several threads: the rows cut into bands, each band
// filtered and deflated on a thread of its own, the pieces joined into one zlib stream.
#pragma once

#include <cstdint>
#include <vector>

#include "plugfx/image_file.h"

namespace plugfx {

// The highest zlib level compressImageData serves; above it, libpng's own search over
// the predictors for each row makes files smaller, at several times the time.
constexpr int kBandedPngLevels = 3;

// The zlib stream of the image's rows (RGB, or RGBA where it has alpha) as a PNG's IDAT
// chunks hold it, in pieces that follow each other. Level 0 stores the rows unfiltered;
// levels 1 to kBandedPngLevels predict each byte by the average of its left and upper
// neighbours and let zlib look for runs only, which on photos takes half the time of its
// usual search and makes no larger a file. Progress is reported from the caller's thread.
std::vector<std::vector<uint8_t>> compressImageData(const Image& image, int level, const ProgressReport& progress);

}  // namespace plugfx
