/*
 * Takes the middle rank of each window, either by having windowRankPick select one sorted position
 * or by an SSE2 run. Both passes get their routines from middleRoutines and leave the pixel loop
 * to rankWalk.
 */
#include "frame/mask_blend.h"
#include "frame/pass_choice.h"
#include "sievework/rank_order.h"

namespace {

void windowMiddle(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                  uint32_t sourceStride, uint8_t* result) {
    // The zero-based position follows the clipped window's size: 2x2 gives (4 + 1) / 2 = 2, the
    // third smallest, and 2x3 gives 3, the fourth.
    windowRankPick(topLeft, rows, columns, middleRankPosition(rows * columns), bytesPerPixel, sourceStride, result);
}

void windowMiddle3x3(const uint8_t* topLeft, uint32_t bytesPerPixel, uint32_t sourceStride, uint8_t* result) {
    windowRankPick(topLeft, 3, 3, middleRankPosition(9), bytesPerPixel, sourceStride, result);
}

}  // namespace

const RankRoutines kRankMiddleReference = {windowMiddle, windowMiddle3x3, nullptr};
const RankRoutines kRankMiddleSse2 = {windowMiddle, nullptr, windowMiddleRunSse2};

namespace {

const RankRoutines& middleRoutines() {
    return choosePass(kRankMiddleSse2, kRankMiddleReference);
}

}  // namespace

void rankMiddlePass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, middleRoutines(), progress);
}

void rankMiddleMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                          const PictureDescription& maskDescription) {
    PixelLock maskLock;
    if (!lockMask(mask, maskDescription, &maskLock)) return;
    const MaskRows maskPixels = maskRows(maskLock);
    rankWalk(rows, &maskPixels, middleRoutines(), progress);
    // Unlocked only once rankWalk has returned, since maskPixels is made from this lock.
    unlockPicture(maskLock);
}
