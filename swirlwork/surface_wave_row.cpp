#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exactmath/exact_math.h"
#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"
#include "swirlwork/surface_wave_direction.h"

namespace {

constexpr uint32_t kPixelBytes = 4;

// Everything a row needs of the geometry and the rows, read into locals, so that stores
// into the result are not taken to change them.
struct WaveRow {
    const SurfaceWaveGeometry& g;
    ReadRows source;
    const uint8_t* sourceRow;
    uint8_t* resultRow;
    const uint8_t* maskRow;  // null without a mask
    uint32_t maskBytesPerPixel;
    int32_t width;
    int32_t height;
    int32_t y;
    double dy;
    double dySquared;
};

WaveRow waveRowOf(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const SurfaceWaveGeometry& g = geometry.surfaceWave;
    const double dy = y - g.centreY;
    return WaveRow{g,
                   rows.source,
                   rowOf(rows.source, y),
                   rowOf(rows.result, y),
                   hasMask(rows) ? rowOf(rows.mask, y) : nullptr,
                   rows.mask.bytesPerPixel,
                   rows.width,
                   rows.height,
                   y,
                   dy,
                   dy * dy};
}

// The source pixel that pixel x of the row is averaged with, at `distance` from the
// centre and `direction` whole degrees, or null when it lies outside the picture.
inline const uint8_t* pairedPixel(const WaveRow& row, int32_t x, double distance, int32_t direction) {
    const SurfaceWaveGeometry& g = row.g;
    // Phase and direction are looked up at whole degrees, truncated.
    const int32_t phaseIndex = static_cast<int32_t>(distance * g.phasePerPixel) % 360;
    const double displacement = g.amplitude * g.sine[phaseIndex];
    const double pairedX = x + displacement * g.cosine[direction];
    const double pairedY = row.y + displacement * g.sine[direction];

    // Tested before truncating, so that a huge or NaN displacement (tiny waves) counts
    // as outside; for every other value this is 0 <= trunc(p) < size.
    const bool inside = pairedX > -1.0 && pairedX < row.width && pairedY > -1.0 && pairedY < row.height;
    if (!inside) return nullptr;
    return rowOf(row.source, static_cast<int32_t>(pairedY)) +
           static_cast<size_t>(static_cast<int32_t>(pairedX)) * kPixelBytes;
}

// Pixel x of the result: the average of the source pixel and its pair under the mask,
// or the source pixel unblended when it has no pair.
inline void writeWavePixel(const WaveRow& row, int32_t x, const uint8_t* paired) {
    const uint8_t* here = row.sourceRow + static_cast<size_t>(x) * kPixelBytes;
    uint8_t* out = row.resultRow + static_cast<size_t>(x) * kPixelBytes;
    if (!paired) {
        for (uint32_t k = 0; k < 3; ++k) out[k] = here[k];
        return;
    }
    for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((here[k] + paired[k]) >> 1);
    if (row.maskRow) blendMaskedPixel(row.maskRow + static_cast<size_t>(x) * row.maskBytesPerPixel, here, out);
}

// The pixels one after the other, each direction from the exact arc tangent.
void waveRow(const WaveRow& row) {
    for (int32_t x = 0; x < row.width; ++x) {
        const double dx = x - row.g.centreX;
        const int32_t direction = exactWaveDirection(dx, row.dy);
        const double distance = std::sqrt(dx * dx + row.dySquared);
        writeWavePixel(row, x, pairedPixel(row, x, distance, direction));
    }
}

// Along a row the direction keeps its whole degree over runs of pixels, so the faster
// row first tries the previous pixel's degree (sameWholeDegree) and only where that
// fails works it out from the table of arc tangents. It finds the pairs of a stretch of
// pixels before it reads any of them, so that their reads wait on each other less.
constexpr int32_t kStretchPixels = 256;

void waveRowFast(const WaveRow& row) {
    const double* arcTangents = row.g.arcTangents;
    const uint8_t* paired[kStretchPixels];
    int32_t direction = 0;
    for (int32_t start = 0; start < row.width; start += kStretchPixels) {
        const int32_t end = std::min(row.width, start + kStretchPixels);
        for (int32_t x = start; x < end; ++x) {
            const double dx = x - row.g.centreX;
            const double distance = std::sqrt(dx * dx + row.dySquared);
            if (!sameWholeDegree(row.g.sine, row.g.cosine, direction, dx, row.dy, distance)) {
                direction = tabledWaveDirection(arcTangents, dx, row.dy);
            }
            paired[x - start] = pairedPixel(row, x, distance, direction);
            if (paired[x - start]) __builtin_prefetch(paired[x - start]);
        }
        for (int32_t x = start; x < end; ++x) writeWavePixel(row, x, paired[x - start]);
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
    waveRow(waveRowOf(geometry, rows, y));
}

void surfaceWaveRowFast(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowFast(waveRowOf(geometry, rows, y));
}

const PassForms<DistortionRow> kSurfaceWaveRows = {surfaceWaveRow, surfaceWaveRowFast, nullptr, nullptr};

Distortion surfaceWaveDistortion() {
    return Distortion{setUpSurfaceWave, chooseForm(kSurfaceWaveRows)};
}
