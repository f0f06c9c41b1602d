// RedEyeReduction: in the pixels a mask selects, a dominant red is replaced by a red
// derived from green and blue.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_choice.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

constexpr int32_t kLargestRedEyeThreshold = 255;

constexpr double kRedEyeRedWeight = 0.5133333;
constexpr double kRedEyeBlueWeight = 0.1933333;
constexpr double kRedEyeDivisor = 1.0266666;
static_assert(kRedEyeDivisor == 2 * kRedEyeRedWeight, "the divisor is twice the red weight");

constexpr int32_t redEyeWeightedRed(int32_t red) {
    return static_cast<int32_t>(red * kRedEyeRedWeight);
}

constexpr int32_t redEyeWeightedBlue(int32_t blue) {
    return static_cast<int32_t>(blue * kRedEyeBlueWeight);
}

// Very green pixels give up to 296; their low 8 bits would turn the brightest
// corrections nearly black.
constexpr uint8_t redEyeCorrectedRed(int32_t greenPlusWeightedBlue) {
    const int32_t red = static_cast<int32_t>(greenPlusWeightedBlue / kRedEyeDivisor);
    return static_cast<uint8_t>(red < 255 ? red : 255);
}

inline bool redEyeRedDominates(int32_t weightedRed, int32_t green, int32_t weightedBlue, int32_t threshold) {
    return weightedRed >= green - threshold && weightedRed >= weightedBlue - threshold;
}

// Copies the source pixel into the result and, where byte 2 of the mask pixel is 0 and
// the weighted red dominates by the threshold, replaces its red.
inline void correctRedEye(const uint8_t* mask, const uint8_t* source, uint8_t* result, int32_t threshold) {
    result[0] = source[0];
    result[1] = source[1];
    result[2] = source[2];
    if (mask[2] != 0) return;
    const int32_t green = source[1];
    const int32_t weightedRed = redEyeWeightedRed(source[2]);
    const int32_t weightedBlue = redEyeWeightedBlue(source[0]);
    if (redEyeRedDominates(weightedRed, green, weightedBlue, threshold)) {
        result[2] = redEyeCorrectedRed(green + weightedBlue);
    }
}

constexpr int32_t kLargestWeightedBlue = static_cast<int32_t>(255 * kRedEyeBlueWeight);

// The weighted reds and blues of every byte and the corrected red of every sum of a
// green and a weighted blue, from the functions above: a pixel corrected through them
// comes out as through correctRedEye.
struct RedEyeTables {
    uint8_t weightedRed[256];
    uint8_t weightedBlue[256];
    uint8_t correctedRed[256 + kLargestWeightedBlue];
};

RedEyeTables redEyeTables();

// Writes result row y from the rows' source and mask.
typedef void (*RedEyeRow)(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables);

// Pixel by pixel with correctRedEye; the tables go unused.
void redEyeRowReference(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables);

// The same bytes through the tables.
void redEyeRowTables(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables);

// The same bytes in integer arithmetic, a 32-bit row eight pixels at a time and a 24-bit
// row sixteen; the tables go unused.
void redEyeRowSse2(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables);

// The same bytes, sixteen pixels at a time through redEyeRowBytesAvx2.
void redEyeRowAvx2(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables);

// A row's bytes: `width` pixels of source and result, and the mask's pixels beside them.
typedef void (*RedEyeRowBytes)(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width,
                               int32_t threshold);

// A row of kPixelBytes-byte pixels under a mask of kMaskStep bytes per pixel, with AVX2's
// byte shuffles: only these loops are compiled for AVX2.
template <uint32_t kPixelBytes, uint32_t kMaskStep>
void redEyeRowBytesAvx2(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold);

extern const PassForms<RedEyeRow> kRedEyeRows;

// Fills bytes 0 to 2 of every result pixel, reading the rows' mask at every source
// position, and reports (y, height) after every 20th row.
void redEyePass(const PassRows& rows, int32_t threshold, const Progress& progress);

HostHandle redEyeReductionHandler(HostHandle p, int32_t threshold, HostHandle mask, HostHandle progress);
