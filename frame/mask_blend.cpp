#include "frame/mask_blend.h"

void maskBlendPass(const PassRows& rows, const Progress& progress, int32_t progressBase, int32_t total) {
    for (int32_t y = 0; y < rows.height; ++y) {
        for (int32_t x = 0; x < rows.width; ++x) {
            blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), resultPixel(rows, x, y));
        }
        reportAtCadence(progress, y, 20, progressBase + y, total);
    }
}
