/*
 * Runs the minimum and maximum ranks over a picture's rows, with or without a mask. Each pass gets
 * one record of routines from choosePass and leaves the pixel loop to rankWalk, passing null where
 * there is no mask.
 */
#include "frame/mask_blend.h"
#include "frame/pass_choice.h"
#include "sievework/rank_order.h"

// Each record fills just one of its last two slots: the reference ones a 3x3 window, the SSE2 ones
// a run.
const RankRoutines kRankMinimumReference = {windowMinimum, windowMinimum3x3, nullptr};
const RankRoutines kRankMinimumSse2 = {windowMinimum, nullptr, windowMinimumRunSse2};
const RankRoutines kRankMaximumReference = {windowMaximum, windowMaximum3x3, nullptr};
const RankRoutines kRankMaximumSse2 = {windowMaximum, nullptr, windowMaximumRunSse2};

namespace {

const RankRoutines& minimumRoutines() {
    return choosePass(kRankMinimumSse2, kRankMinimumReference);
}

const RankRoutines& maximumRoutines() {
    return choosePass(kRankMaximumSse2, kRankMaximumReference);
}

}  // namespace

void rankMinimumPass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, minimumRoutines(), progress);
}

void rankMaximumPass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, maximumRoutines(), progress);
}

void rankExtremeMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                           const PictureDescription& maskDescription, bool minimum) {
    PixelLock maskLock;
    // A failed lock ends the pass before the walk, so no unlock follows.
    if (!lockMask(mask, maskDescription, &maskLock)) return;
    const MaskRows maskPixels = maskRows(maskLock);
    rankWalk(rows, &maskPixels, minimum ? minimumRoutines() : maximumRoutines(), progress);
    unlockPicture(maskLock);
}
