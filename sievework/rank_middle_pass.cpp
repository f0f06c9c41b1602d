#include "frame/mask_blend.h"
#include "sievework/rank_order.h"

namespace {

void windowMiddle(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                  uint32_t sourceStride, uint8_t* result) {
    windowRankPick(topLeft, rows, columns, middleRankPosition(rows * columns), bytesPerPixel, sourceStride, result);
}

void windowMiddle3x3(const uint8_t* topLeft, uint32_t bytesPerPixel, uint32_t sourceStride, uint8_t* result) {
    windowRankPick(topLeft, 3, 3, middleRankPosition(9), bytesPerPixel, sourceStride, result);
}

const RankRoutines kMiddle = {windowMiddle, windowMiddle3x3};

}  // namespace

void rankMiddlePass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, kMiddle, progress);
}

void rankMiddleMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                          const PictureDescription& maskDescription) {
    PixelLock maskLock;
    if (!lockMask(mask, maskDescription, &maskLock)) return;
    const MaskRows maskPixels = maskRows(maskLock);
    rankWalk(rows, &maskPixels, kMiddle, progress);
    unlockPicture(maskLock);
}
