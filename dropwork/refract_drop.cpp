/*
 * Draws a drop as a lens: each pixel of its disc takes its colour from a source point nearer the
 * centre, then is brightened or darkened by its distance and angle. The plain form, refractDrop,
 * computes every pixel afresh and ignores the tables, so it also serves when they cannot be
 * allocated. The table form builds its entries from the same helpers, so a change to them alters
 * both forms.
 */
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

int32_t dropShadeChange(double distance, float angle, int32_t radius) {
    const double r = radius;
    for (double bandFactor : kBandFactors) {
        // With radius 10, a distance of 7.5 fails 9 and 8 and lands in the 0.7 band, where an
        // angle of 2.0 gives 60 and one of 1.0 gives 0.
        if (distance < bandFactor * r) continue;
        for (const ShadeRange& range : kShadeRanges) {
            // Comparing doubles for equality works because both tables spell the factors with the
            // same literals; a new band must do so too.
            if (range.bandFactor == bandFactor && angle > range.above && angle <= range.atMost) return range.change;
        }
        return 0;
    }
    return 0;
}

void shadeDropPixel(uint8_t* pixel, double distance, float angle, int32_t radius) {
    applyShadeChange(pixel, dropShadeChange(distance, angle, radius));
}

double dropLensStrength(int32_t radius) {
    const double r = radius;
    // Chosen so that the pull-in at the rim equals the radius. For radius 10 the strength is 10 /
    // ln 5, about 6.21, and distance 5 is pulled in to about 3.09. Radius 0 would divide 0 by 0,
    // so refractDrop returns before asking.
    return r / exactLog(0.4 * r + 1);
}

LensDirection lensDirectionAt(int32_t dx, int32_t dy) {
    // Rounded to single precision once; the sample point and the shading both use that
    // rounded angle.
    const float angle = static_cast<float>(exactAtan2(static_cast<double>(dy), static_cast<double>(dx)));
    return {angle, exactSinCos(static_cast<double>(angle))};
}

double lensPulledIn(double distance, double lensStrength) {
    return (exactExp(distance / lensStrength) - 1) / 0.4;
}

LensPoint lensPoint(double distance, const LensDirection& direction, double pulledIn) {
    // The casts cut towards zero, so -2.7 becomes -2 and samples lean towards the centre.
    return {distance, direction.angle, static_cast<int32_t>(direction.direction.cosine * pulledIn),
            static_cast<int32_t>(direction.direction.sine * pulledIn)};
}

bool lensPointAt(int32_t dx, int32_t dy, int32_t radius, double lensStrength, LensPoint* point) {
    const double distance = offsetDistance(dx, dy);
    if (distance > radius) return false;
    *point = lensPoint(distance, lensDirectionAt(dx, dy), lensPulledIn(distance, lensStrength));
    return true;
}

void refractDrop(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables&) {
    if (drop.radius == 0) return;
    const double lensStrength = dropLensStrength(drop.radius);
    const int32_t first = -drop.radius;
    // Size 7 with radius 3 runs from -3 to 3, size 6 with radius 3 only to 2.
    const int32_t last = drop.size - drop.radius - 1;

    for (int32_t dy = first; dy <= last; ++dy) {
        for (int32_t dx = first; dx <= last; ++dx) {
            LensPoint point;
            if (!lensPointAt(dx, dy, drop.radius, lensStrength, &point)) continue;
            const int32_t sampleX = drop.x + point.sampleDx;
            const int32_t sampleY = drop.y + point.sampleDy;
            const int32_t targetX = drop.x + dx;
            const int32_t targetY = drop.y + dy;
            if (!insidePicture(rows, sampleX, sampleY) || !insidePicture(rows, targetX, targetY)) continue;

            uint8_t* target = resultPixel(rows, targetX, targetY);
            std::memcpy(target, sourcePixel(rows, sampleX, sampleY), 3);
            // Only pixels really drawn are marked; placeDrop tests these marks for collisions.
            markDrawn(map, targetX, targetY);
            shadeDropPixel(target, point.distance, point.angle, drop.radius);
        }
    }
}
