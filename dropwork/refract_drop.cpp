#include <cmath>
#include <cstring>

#include "dropwork/water_drops.h"
#include "exactmath/exact_math.h"

namespace {

// One angle range of a distance band: open below, closed above. A positive change
// brightens, a negative one darkens.
struct ShadeRange {
    double bandFactor;  // the band starts at bandFactor * radius
    double above;
    double atMost;
    int32_t change;
};

// Bands from the rim inwards; within a band the first range holding the angle applies.
const double kBandFactors[] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};

// One line per band.
// clang-format off
const ShadeRange kShadeRanges[] = {
    {0.9, -2.25, 0.0, -80},  {0.9, -2.5, -2.25, -40},  {0.9, 0.0, 0.25, -40},
    {0.8, -1.5, -0.75, -40}, {0.8, -0.75, 0.1, -30},   {0.8, -2.35, -1.5, -30},
    {0.7, -2.0, -0.1, -20},  {0.7, 1.9, 2.5, 60},
    {0.6, -1.75, -0.5, -20}, {0.6, -0.25, 0.0, 20},    {0.6, -2.25, -2.0, 20},
    {0.5, -0.5, -0.25, 30},  {0.5, -2.0, -1.75, 30},
    {0.4, -1.75, -0.5, 40},
    {0.3, -2.25, 0.0, 30},
    {0.2, -1.75, -0.5, 20},
};
// clang-format on

}  // namespace

void shadeDropPixel(uint8_t* pixel, double distance, float angle, int32_t radius) {
    const double r = radius;
    for (double bandFactor : kBandFactors) {
        if (distance < bandFactor * r) continue;
        for (const ShadeRange& range : kShadeRanges) {
            if (range.bandFactor != bandFactor || !(angle > range.above && angle <= range.atMost)) continue;
            if (range.change > 0) {
                brightenPixel(pixel, range.change);
            } else {
                darkenPixel(pixel, -range.change);
            }
            return;
        }
        return;
    }
}

void refractDrop(const Drop& drop, const PassRows& rows, uint8_t* dropMap) {
    if (drop.radius == 0) return;
    const double r = drop.radius;
    const double lens = r / exactLog(0.4 * r + 1);
    const int32_t first = -drop.radius;
    const int32_t last = drop.size - drop.radius - 1;

    for (int32_t dy = first; dy <= last; ++dy) {
        for (int32_t dx = first; dx <= last; ++dx) {
            const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            if (distance > r) continue;
            // Rounded to single precision once; the sample point and the shading both use
            // that rounded angle.
            const float angle = static_cast<float>(exactAtan2(static_cast<double>(dy), static_cast<double>(dx)));
            // Pulled in towards the centre: 0 there, r at the rim.
            const double pulledIn = (exactExp(distance / lens) - 1) / 0.4;
            const SinCos direction = exactSinCos(static_cast<double>(angle));
            const int32_t sampleX = drop.x + static_cast<int32_t>(direction.cosine * pulledIn);
            const int32_t sampleY = drop.y + static_cast<int32_t>(direction.sine * pulledIn);
            const int32_t targetX = drop.x + dx;
            const int32_t targetY = drop.y + dy;
            if (!insidePicture(rows, sampleX, sampleY) || !insidePicture(rows, targetX, targetY)) continue;

            uint8_t* target = resultPixel(rows, targetX, targetY);
            std::memcpy(target, sourcePixel(rows, sampleX, sampleY), 3);
            dropMapAt(dropMap, rows, targetX, targetY) = 1;
            shadeDropPixel(target, distance, angle, drop.radius);
        }
    }
}
