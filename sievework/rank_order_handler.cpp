#include "frame/mask_blend.h"
#include "sievework/rank_order.h"

namespace {

void runRankPass(int32_t method, const PassRows& rows, HostHandle mask, const Progress& progress) {
    if (mask == 0) {
        switch (method) {
            case kRankMinimum: rankMinimumPass(rows, progress); break;
            case kRankMaximum: rankMaximumPass(rows, progress); break;
            case kRankMiddle: rankMiddlePass(rows, progress); break;
        }
        return;
    }
    // An unsuitable mask runs no pass: the new picture goes back as the host made it.
    PictureDescription maskDescription;
    if (!describeSuitableMask(mask, rows.width, rows.height, &maskDescription)) return;
    if (method == kRankMiddle) {
        rankMiddleMaskedPass(rows, progress, mask, maskDescription);
    } else {
        rankExtremeMaskedPass(rows, progress, mask, maskDescription, method == kRankMinimum);
    }
}

}  // namespace

HostHandle rankOrderFilterHandler(HostHandle p, int32_t method, HostHandle mask, HostHandle progressObject) {
    if (p == 0) return 0;
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    PixelLock result;
    if (!lockSourceAndResult(p, &source, &result)) return 0;
    const PassRows rows = passRows(source, result);
    // Any other method writes nothing and leaves the mask alone.
    if (method == kRankMinimum || method == kRankMaximum || method == kRankMiddle) {
        runRankPass(method, rows, mask, progress);
    }
    unlockPicture(source);
    return finishResult(result, rows.height, progress);
}
