#include "frame/mask_blend.h"

void maskBlendPass(const PassRows& rows, const Progress& progress, int32_t progressBase, int32_t total) {
    for (int32_t y = 0; y < rows.height; ++y) {
        forEachPixel(rows, y, blendMaskedPixel);
        reportAtCadence(progress, y, 20, progressBase + y, total);
    }
}
