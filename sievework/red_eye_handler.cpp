#include "frame/mask_blend.h"
#include "sievework/red_eye.h"

HostHandle redEyeReductionHandler(HostHandle p, int32_t threshold, HostHandle mask, HostHandle progressObject) {
    if (threshold < -kLargestRedEyeThreshold || threshold > kLargestRedEyeThreshold || p == 0 || mask == 0) {
        return 0;
    }
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(p, SourceDepths::TwentyFourOrThirtyTwo, 1, &source)) return 0;
    const RowGeometry sourceRows = rowGeometry(source);
    // The mask is read at every source position, so one that does not cover the source
    // is refused.
    PixelLock maskLock;
    if (!openMask(mask, sourceRows.width, sourceRows.height, &maskLock)) {
        unlockPicture(source);
        return 0;
    }
    PixelLock result;
    if (!createResult(source, sourceRows.bitsPerPixel, &result)) {
        unlockPicture(source);
        unlockPicture(maskLock);
        return 0;
    }
    redEyePass(passRows(source, result), maskRows(maskLock), threshold, progress);
    unlockPicture(source);
    unlockPicture(maskLock);
    return finishResult(result, sourceRows.height, progress);
}
