#include "frame/mask_blend.h"
#include "sievework/rank_order.h"

namespace {

const RankRoutines kMinimum = {windowMinimum, windowMinimum3x3, nullptr};
const RankRoutines kMaximum = {windowMaximum, windowMaximum3x3, nullptr};

}  // namespace

void rankMinimumPass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, kMinimum, progress);
}

void rankMaximumPass(const PassRows& rows, const Progress& progress) {
    rankWalk(rows, nullptr, kMaximum, progress);
}

void rankExtremeMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                           const PictureDescription& maskDescription, bool minimum) {
    PixelLock maskLock;
    if (!lockMask(mask, maskDescription, &maskLock)) return;
    const MaskRows maskPixels = maskRows(maskLock);
    rankWalk(rows, &maskPixels, minimum ? kMinimum : kMaximum, progress);
    unlockPicture(maskLock);
}
