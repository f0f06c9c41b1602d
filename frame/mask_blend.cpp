/*
 * Blends each pixel from its own mask, source and result bytes alone, so bands can be written in
 * any order.
 */
#include "frame/mask_blend.h"

#include "frame/row_workers.h"

namespace {

void blendBand(const void* pass, int32_t, int32_t first, int32_t end) {
    const PassRows& rows = *static_cast<const PassRows*>(pass);
    // The rows must carry a mask, because blendMaskedPixel reads it without a null check.
    for (int32_t y = first; y < end; ++y) forEachPixel(rows, y, blendMaskedPixel);
}

}  // namespace

void maskBlendPass(const PassRows& rows, const Progress& progress, int32_t progressBase, int32_t total) {
    const RowReports reports{progress, 20, 0, rows.height, progressBase, total};
    runRowBands(&rows, blendBand, rows.height, rowWorkerCount(rows), reports);
}
