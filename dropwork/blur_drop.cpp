/*
 * Blurs a drop in place, replacing each footprint pixel inside the picture by the mean of the box
 * around it. Boxes are read from the result being written, so averages already stored feed later
 * ones. The order, rows downwards and pixels left to right, is therefore part of the output, and
 * the column-sum forms have to keep it.
 */
#include <algorithm>

#include "dropwork/water_drops.h"

namespace {

// Averages bytes 0 to 2 over the box of `half` pixels around (x, y), clipped to the
// picture, reading the result as it stands now.
void averageBox(const PassRows& rows, int32_t x, int32_t y, int32_t half) {
    const int32_t top = std::max(y - half, 0);
    const int32_t bottom = std::min(y + half, rows.height - 1);
    const int32_t left = std::max(x - half, 0);
    const int32_t right = std::min(x + half, rows.width - 1);
    uint32_t sums[3] = {0, 0, 0};
    for (int32_t row = top; row <= bottom; ++row) {
        for (int32_t column = left; column <= right; ++column) {
            const uint8_t* pixel = resultPixel(rows, column, row);
            for (int channel = 0; channel < 3; ++channel) sums[channel] += pixel[channel];
        }
    }
    // Only pixels inside the picture count: at corner (0, 0) with a half of 2 the box is 3 by 3,
    // so the sums are divided by 9, not 25.
    const uint32_t count = static_cast<uint32_t>((bottom - top + 1) * (right - left + 1));
    uint8_t* pixel = resultPixel(rows, x, y);
    for (int channel = 2; channel >= 0; --channel) pixel[channel] = static_cast<uint8_t>(sums[channel] / count);
}

}  // namespace

void blurDrop(const Drop& drop, const PassRows& rows) {
    const BlurFootprint footprint = blurFootprint(drop);
    for (int32_t dy = footprint.first; dy <= footprint.last; ++dy) {
        for (int32_t dx = footprint.first; dx <= footprint.last; ++dx) {
            if (!insideBlurFootprint(footprint, dx, dy)) continue;
            const int32_t x = drop.x + dx;
            const int32_t y = drop.y + dy;
            if (insidePicture(rows, x, y)) averageBox(rows, x, y, footprint.half);
        }
    }
}
