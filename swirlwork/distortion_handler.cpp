/*
 * Frames a pixel pass with the locking it needs: the source is locked, a 32-bit result is created
 * from it, and the pass fills that before both are let go.
 */
#include "swirlwork/distortion.h"

HostHandle runDistortion(HostHandle src, double parameter, HostHandle mask, HostHandle progressObject,
                         DistortionPass pass) {
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(src, SourceDepths::ThirtyTwoOnly, 1, &source)) return 0;
    PixelLock result;
    if (!createResult(source, 32, &result)) {
        // The source is already locked at this point, so this exit must release it.
        unlockPicture(source);
        return 0;
    }
    const RowGeometry sourceRows = rowGeometry(source);
    const RowGeometry resultRows = rowGeometry(result);
    pass(source.pixels, result.pixels, sourceRows.width, sourceRows.height, sourceRows.rowStride,
         resultRows.rowStride, progress, parameter, mask);
    unlockPicture(source);
    return finishResult(result, sourceRows.height, progress);
}
