#include <cmath>
#include <cstddef>

#include "exactmath/exact_math.h"
#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"
#include "swirlwork/surface_wave_direction.h"

namespace {

constexpr uint32_t kPixelBytes = 4;

// The rows and the scalars of the geometry are read into locals, so that stores into
// the result are not taken to change them. `direction(dx, dy)` gives a pixel's whole
// degree of direction.
template <typename Direction>
inline void waveRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y, Direction direction) {
    const SurfaceWaveGeometry& g = geometry.surfaceWave;
    const double centreX = g.centreX;
    const double phasePerPixel = g.phasePerPixel;
    const double amplitude = g.amplitude;
    const double dy = y - g.centreY;
    const double dySquared = dy * dy;
    const ReadRows source = rows.source;
    const uint8_t* sourceRow = rowOf(source, y);
    uint8_t* resultRow = rowOf(rows.result, y);
    const uint8_t* maskRow = hasMask(rows) ? rowOf(rows.mask, y) : nullptr;
    const uint32_t maskBytesPerPixel = rows.mask.bytesPerPixel;
    const int32_t width = rows.width;
    const int32_t height = rows.height;

    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* here = sourceRow + static_cast<size_t>(x) * kPixelBytes;
        uint8_t* out = resultRow + static_cast<size_t>(x) * kPixelBytes;
        const double dx = x - centreX;
        const int32_t directionIndex = direction(dx, dy);
        const double distance = std::sqrt(dx * dx + dySquared);

        // Phase and direction are looked up at whole degrees, truncated.
        const int32_t phaseIndex = static_cast<int32_t>(distance * phasePerPixel) % 360;
        const double displacement = amplitude * g.sine[phaseIndex];
        const double pairedX = x + displacement * g.cosine[directionIndex];
        const double pairedY = y + displacement * g.sine[directionIndex];

        // Tested before truncating, so that a huge or NaN displacement (tiny waves) counts
        // as outside; for every other value this is 0 <= trunc(p) < size.
        const bool inside = pairedX > -1.0 && pairedX < width && pairedY > -1.0 && pairedY < height;
        if (!inside) {
            for (uint32_t k = 0; k < 3; ++k) out[k] = here[k];
            continue;
        }
        const uint8_t* paired = rowOf(source, static_cast<int32_t>(pairedY)) +
                                static_cast<size_t>(static_cast<int32_t>(pairedX)) * kPixelBytes;
        for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((here[k] + paired[k]) >> 1);

        if (maskRow) blendMaskedPixel(maskRow + static_cast<size_t>(x) * maskBytesPerPixel, here, out);
    }
}

}  // namespace

void setUpSurfaceWave(int32_t width, int32_t height, double waves, DistortionGeometry* geometry) {
    SurfaceWaveGeometry& g = geometry->surfaceWave;
    g.centreX = width * 0.5;
    g.centreY = height * 0.5;
    for (int i = 0; i < 360; ++i) {
        const SinCos wholeDegree = exactSinCos((i * kPi) / 180.0);
        g.sine[i] = wholeDegree.sine;
        g.cosine[i] = wholeDegree.cosine;
    }
    for (int32_t j = 0; j <= kArcTangentSteps; ++j) g.arcTangents[j] = exactAtan2(j, kArcTangentSteps);
    g.halfDiagonal = std::sqrt(g.centreX * g.centreX + g.centreY * g.centreY);
    g.phasePerPixel = (360.0 * waves) / g.halfDiagonal;
    g.amplitude = g.halfDiagonal / waves;
}

void surfaceWaveRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRow(geometry, rows, y, exactWaveDirection);
}

void surfaceWaveRowTabled(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const double* arcTangents = geometry.surfaceWave.arcTangents;
    waveRow(geometry, rows, y,
            [arcTangents](double dx, double dy) { return tabledWaveDirection(arcTangents, dx, dy); });
}

const PassForms<DistortionRow> kSurfaceWaveRows = {surfaceWaveRow, surfaceWaveRowTabled, nullptr, nullptr};

Distortion surfaceWaveDistortion() {
    return Distortion{setUpSurfaceWave, chooseForm(kSurfaceWaveRows)};
}
