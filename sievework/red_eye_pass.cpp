#include "sievework/red_eye.h"

void redEyePass(const PassRows& rows, int32_t threshold, const Progress& progress) {
    for (int32_t y = 0; y < rows.height; ++y) {
        for (int32_t x = 0; x < rows.width; ++x) {
            correctRedEye(maskPixel(rows, x, y), sourcePixel(rows, x, y), resultPixel(rows, x, y), threshold);
        }
        reportAtCadence(progress, y, 20, y, rows.height);
    }
}
