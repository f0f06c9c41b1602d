// RedEyeReduction: in the pixels a mask selects, a dominant red is replaced by a red
// derived from green and blue.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

constexpr int32_t kLargestRedEyeThreshold = 255;

constexpr double kRedEyeRedWeight = 0.5133333;
constexpr double kRedEyeBlueWeight = 0.1933333;
constexpr double kRedEyeDivisor = 1.0266666;
static_assert(kRedEyeDivisor == 2 * kRedEyeRedWeight, "the divisor is twice the red weight");

// Copies the source pixel into the result and, where byte 2 of the mask pixel is 0 and
// the weighted red dominates by the threshold, replaces its red.
inline void correctRedEye(const uint8_t* mask, const uint8_t* source, uint8_t* result, int32_t threshold) {
    result[0] = source[0];
    result[1] = source[1];
    result[2] = source[2];
    if (mask[2] != 0) return;
    const int32_t green = source[1];
    const int32_t weightedRed = static_cast<int32_t>(source[2] * kRedEyeRedWeight);
    const int32_t weightedBlue = static_cast<int32_t>(source[0] * kRedEyeBlueWeight);
    if (weightedRed < green - threshold || weightedRed < weightedBlue - threshold) return;
    const int32_t red = static_cast<int32_t>((green + weightedBlue) / kRedEyeDivisor);
    // Very green pixels give up to 296; their low 8 bits would turn the brightest
    // corrections nearly black.
    result[2] = static_cast<uint8_t>(red < 255 ? red : 255);
}

// Fills bytes 0 to 2 of every result pixel, reading the rows' mask at every source position.
void redEyePass(const PassRows& rows, int32_t threshold, const Progress& progress);

HostHandle redEyeReductionHandler(HostHandle p, int32_t threshold, HostHandle mask, HostHandle progress);
