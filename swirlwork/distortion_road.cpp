/*
 * Takes a distortion from host handles to finished rows: runDistortion locks the pictures and has
 * the geometry worked out once, then distortionPass gives the rows to runRowBands in bands. Every
 * band reads the same geometry and row descriptions through one const record.
 */
#include "frame/call_mask.h"
#include "frame/row_workers.h"
#include "swirlwork/distortion.h"

namespace {

struct DistortionRows {
    const Distortion* distortion;
    const DistortionGeometry* geometry;
    const PassRows* rows;
};

// Covers rows first to end - 1.
void distortionBand(const void* pass, int32_t, int32_t first, int32_t end) {
    const DistortionRows& d = *static_cast<const DistortionRows*>(pass);
    for (int32_t y = first; y < end; ++y) d.distortion->row(*d.geometry, *d.rows, y);
}

}  // namespace

void distortionPass(const Distortion& distortion, const DistortionGeometry& geometry, const PassRows& rows,
                    const Progress& progress) {
    // These point at the caller's objects, so runRowBands must not return while a band is still
    // running.
    const DistortionRows pass{&distortion, &geometry, &rows};
    runRowBands(&pass, distortionBand, rows.height, rowWorkerCount(rows), reportsEvery(progress, 20, rows.height));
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
    // If this fails, the pass is skipped but the result is still finished and returned.
    if (openMask(mask, rows.width, rows.height, &callMask)) {
        DistortionGeometry geometry;
        distortion.geometry(rows.width, rows.height, parameter, &geometry);
        distortionPass(distortion, geometry, maskedRows(rows, callMask), progress);
    }
    closeMask(&callMask);
    unlockPicture(source);
    return finishResult(result, rows.height, progress);
}
