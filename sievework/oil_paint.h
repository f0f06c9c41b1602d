// OilPaintFilter: every result pixel is the average colour of the most frequent
// intensity level among the pixels of its square brush, clipped to the picture.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/picture_access.h"
#include "frame/progress.h"
#include "sievework/sieve_rows.h"

constexpr int32_t kLargestBrush = 5;
constexpr int32_t kFewestLevels = 10;
constexpr int32_t kMostLevels = 255;

// 0.3 red + 0.59 green + 0.11 blue, red and green summed first, truncated. The weights
// are not exact in binary, so grey 1 gives 0 and grey 101 gives 100.
inline int32_t oilPaintIntensity(const uint8_t* pixel) {
    return static_cast<int32_t>((0.3 * pixel[2] + 0.59 * pixel[1]) + 0.11 * pixel[0]);
}

// levelsPerIntensity is the highest level divided by 255, computed once per pass.
inline int32_t oilPaintLevel(int32_t intensity, double levelsPerIntensity) {
    return static_cast<int32_t>(intensity * levelsPerIntensity);
}

// Fills bytes 0 to 2 of every result pixel from a brush of the given radius over levels
// 0 to highestLevel. False, with nothing written, when the work buffers cannot be had.
bool oilPaintPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);
// Maps the described mask itself and unlocks it before it returns; a mask that cannot
// be mapped leaves the result unwritten and is not a failure.
bool oilPaintMaskedPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress,
                        HostHandle mask, const PictureDescription& maskDescription);

HostHandle oilPaintFilterHandler(HostHandle p, int32_t brushSize, int32_t smoothness, HostHandle mask,
                                 HostHandle progress);
