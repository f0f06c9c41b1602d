/*
 * Checks the arguments, locks the source, opens the mask and creates the result, then runs the
 * correction pass. A failure before the pass returns 0 after releasing what was already taken.
 */
#include "frame/call_mask.h"
#include "sievework/red_eye.h"

HostHandle redEyeReductionHandler(HostHandle p, int32_t threshold, HostHandle mask, HostHandle progressObject) {
    // Thresholds from -255 to 255 are accepted, both ends included.
    if (threshold < -kLargestRedEyeThreshold || threshold > kLargestRedEyeThreshold || p == 0 || mask == 0) {
        return 0;
    }
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(p, SourceDepths::TwentyFourOrThirtyTwo, 1, &source)) return 0;
    const RowGeometry sourceRows = rowGeometry(source);
    // The mask is read at every source position, so one that does not cover the source
    // is refused.
    CallMask callMask;
    if (!openMask(mask, sourceRows.width, sourceRows.height, &callMask)) {
        unlockPicture(source);
        return 0;
    }
    PixelLock result;
    if (!createResult(source, sourceRows.bitsPerPixel, &result)) {
        unlockPicture(source);
        closeMask(&callMask);
        return 0;
    }
    redEyePass(maskedRows(passRows(source, result), callMask), threshold, progress);
    // The pass reads source and mask, so they are released only after it.
    unlockPicture(source);
    closeMask(&callMask);
    return finishResult(result, sourceRows.height, progress);
}
