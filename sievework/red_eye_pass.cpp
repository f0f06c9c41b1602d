#include "sievework/red_eye.h"

void redEyePass(const PassRows& rows, int32_t threshold, const Progress& progress) {
    for (int32_t y = 0; y < rows.height; ++y) {
        forEachPixel(rows, y, [threshold](const uint8_t* mask, const uint8_t* source, uint8_t* result) {
            correctRedEye(mask, source, result, threshold);
        });
        reportAtCadence(progress, y, 20, y, rows.height);
    }
}
