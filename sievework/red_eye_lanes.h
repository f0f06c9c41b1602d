// What the vector forms of RedEyeReduction share: multiply-high constants that truncate
// exactly as the functions in red_eye.h, the correction of pixels whose channels sit in
// 16-bit lanes, and the walk of a row in groups of pixels.
//
// Included only by the file of one instruction set, which gives its vector operations as
// a record of Ops: the type Lanes and the 16-bit lane operations correctedReds uses.
// Everything here is private to the file that includes it, so no code is shared between
// objects built for different instruction sets.
#pragma once

#include <cstdint>
#include <cstring>

#include "sievework/red_eye.h"

namespace {

// The weighted red and blue and the corrected red are each a multiply by a constant and
// a shift by 16, the high half of a 16-bit product; the checks below compare them with
// the functions in red_eye.h for every value they can meet.
constexpr uint16_t kRedMultiplier = 33640;
constexpr uint16_t kBlueMultiplier = 12668;
constexpr uint16_t kCorrectionMultiplier = 63835;

constexpr int32_t highHalfOfProduct(int32_t value, uint16_t multiplier) {
    return (value * multiplier) >> 16;
}

constexpr bool multiplierMatches(uint16_t multiplier, int32_t values, int32_t (*exact)(int32_t)) {
    for (int32_t value = 0; value < values; ++value) {
        if (highHalfOfProduct(value, multiplier) != exact(value)) return false;
    }
    return true;
}

constexpr int32_t cappedCorrection(int32_t greenPlusWeightedBlue) {
    const int32_t red = highHalfOfProduct(greenPlusWeightedBlue, kCorrectionMultiplier);
    return red < 255 ? red : 255;
}

constexpr bool correctionMatches() {
    for (int32_t sum = 0; sum < 256 + kLargestWeightedBlue; ++sum) {
        if (cappedCorrection(sum) != redEyeCorrectedRed(sum)) return false;
    }
    return true;
}

static_assert(multiplierMatches(kRedMultiplier, 256, redEyeWeightedRed), "weighted reds must truncate exactly");
static_assert(multiplierMatches(kBlueMultiplier, 256, redEyeWeightedBlue), "weighted blues must truncate exactly");
static_assert(correctionMatches(), "corrected reds must truncate exactly");

// The reds of pixels after correction, one pixel to a 16-bit lane: the correction where
// the lane is selected and its red dominates, the red as it was elsewhere.
template <typename Ops>
typename Ops::Lanes correctedReds(typename Ops::Lanes blue, typename Ops::Lanes green, typename Ops::Lanes red,
                                  typename Ops::Lanes selected, typename Ops::Lanes threshold) {
    const auto weightedRed = Ops::multiplyHigh(red, Ops::broadcast(kRedMultiplier));
    const auto weightedBlue = Ops::multiplyHigh(blue, Ops::broadcast(kBlueMultiplier));
    const auto lifted = Ops::add(weightedRed, threshold);
    const auto outdone = Ops::greater(Ops::larger(green, weightedBlue), lifted);
    const auto replaced = Ops::andNot(outdone, selected);
    const auto correction = Ops::smaller(
        Ops::multiplyHigh(Ops::add(green, weightedBlue), Ops::broadcast(kCorrectionMultiplier)), Ops::broadcast(255));
    return Ops::select(replaced, correction, red);
}

constexpr int32_t kThreeBytes = 3;

// A row in groups of Form::kGroup pixels of Form::kPixelBytes bytes, under a mask of
// Form::kMaskBytes bytes per pixel, through Form::correctGroups. A group's loads reach
// Form::kPixelsReadPast pixels beyond it, so the groups stop that far before the row's
// end and the last pixels go through whole groups on a copy of their own. The copy
// starts from the result's bytes, whose fourth bytes of 4-byte pixels are kept.
template <typename Form>
void correctRowInGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold) {
    constexpr int32_t kGroup = Form::kGroup;
    constexpr int32_t kPixelBytes = Form::kPixelBytes;
    constexpr int32_t kMaskBytes = Form::kMaskBytes;
    const int32_t groups = width > Form::kPixelsReadPast ? (width - Form::kPixelsReadPast) / kGroup : 0;
    Form::correctGroups(source, mask, result, groups, threshold);

    const int32_t done = groups * kGroup;
    const int32_t left = width - done;
    if (left == 0) return;
    constexpr int32_t kRoom = 2 * kGroup + Form::kPixelsReadPast;
    static_assert(Form::kPixelsReadPast <= kGroup + 1, "fewer than kGroup + kPixelsReadPast pixels fill two groups");
    uint8_t sourceCopy[kPixelBytes * kRoom] = {};
    uint8_t maskCopy[kMaskBytes * kRoom] = {};
    uint8_t resultCopy[kPixelBytes * kRoom] = {};
    std::memcpy(sourceCopy, source + kPixelBytes * done, kPixelBytes * left);
    std::memcpy(maskCopy, mask + kMaskBytes * done, kMaskBytes * left);
    std::memcpy(resultCopy, result + kPixelBytes * done, kPixelBytes * left);
    Form::correctGroups(sourceCopy, maskCopy, resultCopy, (left + kGroup - 1) / kGroup, threshold);
    std::memcpy(result + kPixelBytes * done, resultCopy, kPixelBytes * left);
}

}  // namespace
