#include <cmath>

#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"

namespace {

void setUpSurfaceWave(int32_t width, int32_t height, double waves, DistortionGeometry* geometry) {
    SurfaceWaveGeometry& g = geometry->surfaceWave;
    g.centreX = width * 0.5;
    g.centreY = height * 0.5;
    for (int i = 0; i < 360; ++i) {
        g.sine[i] = std::sin((i * kPi) / 180.0);
        g.cosine[i] = std::cos((i * kPi) / 180.0);
    }
    g.halfDiagonal = std::sqrt(g.centreX * g.centreX + g.centreY * g.centreY);
    g.phasePerPixel = (360.0 * waves) / g.halfDiagonal;
    g.amplitude = g.halfDiagonal / waves;
}

void surfaceWaveRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const SurfaceWaveGeometry& g = geometry.surfaceWave;
    const double dy = y - g.centreY;
    const double dySquared = dy * dy;

    for (int32_t x = 0; x < rows.width; ++x) {
        const uint8_t* here = sourcePixel(rows, x, y);
        uint8_t* out = resultPixel(rows, x, y);
        const double dx = x - g.centreX;
        // atan2(dx, dy), not atan2(dy, dx): the displacement runs with x and y exchanged.
        double direction = (std::atan2(dx, dy) / kPi) * 180.0;
        if (direction < 0) direction += 360.0;
        const double distance = std::sqrt(dx * dx + dySquared);

        // Phase and direction are looked up at whole degrees, truncated.
        const int32_t phaseIndex = static_cast<int32_t>(distance * g.phasePerPixel) % 360;
        const double displacement = g.amplitude * g.sine[phaseIndex];
        const int32_t directionIndex = static_cast<int32_t>(direction) % 360;
        const double pairedX = x + displacement * g.cosine[directionIndex];
        const double pairedY = y + displacement * g.sine[directionIndex];

        // Tested before truncating, so that a huge or NaN displacement (tiny waves) counts
        // as outside; for every other value this is 0 <= trunc(p) < size.
        const bool inside = pairedX > -1.0 && pairedX < rows.width && pairedY > -1.0 && pairedY < rows.height;
        if (!inside) {
            for (uint32_t k = 0; k < 3; ++k) out[k] = here[k];
            continue;
        }
        const uint8_t* paired = sourcePixel(rows, static_cast<int32_t>(pairedX), static_cast<int32_t>(pairedY));
        for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((here[k] + paired[k]) >> 1);

        if (hasMask(rows)) blendMaskedPixel(maskPixel(rows, x, y), here, out);
    }
}

}  // namespace

const Distortion kSurfaceWave = {setUpSurfaceWave, surfaceWaveRow};
