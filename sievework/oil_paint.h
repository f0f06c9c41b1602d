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

// Computed once per pass, so that every pixel of the pass is scaled by the same double.
inline double oilPaintLevelsPerIntensity(int32_t highestLevel) {
    return highestLevel / 255.0;
}

inline int32_t oilPaintLevel(int32_t intensity, double levelsPerIntensity) {
    return static_cast<int32_t>(intensity * levelsPerIntensity);
}

// Paints every row, blending each pixel under the mask right after it is painted when
// there is a mask. False, with nothing written, when the work buffers cannot be had.
typedef bool (*OilPaintWalk)(const PassRows& rows, int32_t radius, int32_t highestLevel, const MaskRows* mask,
                             const Progress& progress);
// Maps the described mask, walks under it and unlocks it again; a mask that cannot be
// mapped leaves the result unwritten and is not a failure.
bool oilPaintUnderMask(OilPaintWalk walk, const PassRows& rows, int32_t radius, int32_t highestLevel,
                       const Progress& progress, HostHandle mask, const PictureDescription& maskDescription);

// Fills bytes 0 to 2 of every result pixel from a brush of the given radius over levels
// 0 to highestLevel, counting every window afresh. False, with nothing written, when
// the work buffers cannot be had.
bool oilPaintPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);
// The same under a mask, through oilPaintUnderMask.
bool oilPaintMaskedPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress,
                        HostHandle mask, const PictureDescription& maskDescription);

// The same passes with the same results, byte for byte, from a histogram that slides
// along each row.
bool oilPaintSlidingPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);
bool oilPaintSlidingMaskedPass(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress,
                               HostHandle mask, const PictureDescription& maskDescription);

HostHandle oilPaintFilterHandler(HostHandle p, int32_t brushSize, int32_t smoothness, HostHandle mask,
                                 HostHandle progress);
