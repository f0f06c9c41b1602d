/*
 * Builds a result row from pairs of source pixels picked by each pixel's distance and direction
 * from the centre. setUpSurfaceWave must have filled the geometry before a row is worked. The
 * plain form then takes an exact direction per pixel, while the fast form hands pairOneByOne to
 * waveRowInStretches, the walk that the SSE2 and AVX2 rows share.
 */
#include <cmath>

#include "exactmath/exact_math.h"
#include "swirlwork/distortion.h"
#include "swirlwork/surface_wave_direction.h"
#include "swirlwork/surface_wave_pixels.h"

namespace {

// The pixels one after the other, each direction from the exact arc tangent.
void waveRow(const WaveRow& row) {
    for (int32_t x = 0; x < row.width; ++x) {
        const double dx = x - row.g.centreX;
        const int32_t direction = exactWaveDirection(dx, row.dy);
        const double distance = std::sqrt(dx * dx + row.dySquared);
        writeWavePixel(row, x, pairedPixel(row, x, distance, direction));
    }
}

// The pair of pixel x goes to paired[x - start]: start 40 and end 43 fill entries 0 to 2.
void pairOneByOne(const WaveRow& row, int32_t start, int32_t end, int32_t& direction, const uint8_t** paired) {
    for (int32_t x = start; x < end; ++x) paired[x - start] = fetchedPair(row, x, direction);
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
    // Slopes run from 0 to 1 with both ends included, so the table needs kArcTangentSteps + 1
    // entries.
    for (int32_t j = 0; j <= kArcTangentSteps; ++j) g.arcTangents[j] = exactAtan2(j, kArcTangentSteps);
    g.halfDiagonal = std::sqrt(g.centreX * g.centreX + g.centreY * g.centreY);
    // For 600 by 800 the half diagonal is 500, so 5 waves give 3.6 degrees per pixel and an
    // amplitude of 100.
    g.phasePerPixel = (360.0 * waves) / g.halfDiagonal;
    g.amplitude = g.halfDiagonal / waves;
}

void surfaceWaveRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRow(waveRowOf(geometry, rows, y));
}

void surfaceWaveRowFast(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowInStretches(waveRowOf(geometry, rows, y), pairOneByOne);
}

const PassForms<DistortionRow> kSurfaceWaveRows = {surfaceWaveRow, surfaceWaveRowFast, SSE2_FORM(surfaceWaveRowSse2),
                                                   AVX2_FORM(surfaceWaveRowAvx2)};

Distortion surfaceWaveDistortion() {
    return Distortion{setUpSurfaceWave, chooseForm(kSurfaceWaveRows)};
}
