#include "frame/call_mask.h"
#include "swirlwork/distortion.h"

void distortionPass(const Distortion& distortion, const DistortionGeometry& geometry, const PassRows& rows,
                    const Progress& progress) {
    for (int32_t y = 0; y < rows.height; ++y) {
        distortion.row(geometry, rows, y);
        reportAtCadence(progress, y, 20, y, rows.height);
    }
}

HostHandle runDistortion(HostHandle src, double parameter, HostHandle mask, HostHandle progressObject,
                         const Distortion& distortion) {
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(src, SourceDepths::ThirtyTwoOnly, 1, &source)) return 0;
    PixelLock result;
    if (!createResult(source, 32, &result)) {
        unlockPicture(source);
        return 0;
    }
    const PassRows rows = passRows(source, result);
    CallMask callMask;
    if (openMask(mask, rows.width, rows.height, &callMask)) {
        DistortionGeometry geometry;
        distortion.geometry(rows.width, rows.height, parameter, &geometry);
        distortionPass(distortion, geometry, maskedRows(rows, callMask), progress);
    }
    closeMask(&callMask);
    unlockPicture(source);
    return finishResult(result, rows.height, progress);
}
