// SurfaceWave's faster rows against the reference row, byte for byte: the direction on
// every offset of a grid and on offsets built to lie on or next to a whole degree, then
// every row form on random pictures of odd sizes, with and without masks, for many waves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "exactmath/exact_math.h"
#include "swirlwork/distortion.h"
#include "swirlwork/surface_wave_direction.h"
#include "tests/support/exact_rows.h"

namespace {

using namespace testing_support;

// The geometry's tables, as any call sets them up.
const SurfaceWaveGeometry& tables() {
    static const DistortionGeometry geometry = [] {
        DistortionGeometry made;
        setUpSurfaceWave(3, 3, 1.0, &made);
        return made;
    }();
    return geometry.surfaceWave;
}

// Both directions of (dx, dy) and of its seven mirror images, which hold the same
// angle to a whole degree (the angle's complement, its supplement and so on), and
// sameWholeDegree, which may refuse any degree but must not accept a wrong one.
void expectDirectionsEqual(double dx, double dy) {
    const SurfaceWaveGeometry& g = tables();
    const double offsets[][2] = {{dx, dy}, {-dx, dy}, {dx, -dy}, {-dx, -dy},
                                 {dy, dx}, {-dy, dx}, {dy, -dx}, {-dy, -dx}};
    for (const auto& offset : offsets) {
        const int32_t exact = exactWaveDirection(offset[0], offset[1]);
        ASSERT_EQ(tabledWaveDirection(g.arcTangents, offset[0], offset[1]), exact)
            << "dx " << offset[0] << ", dy " << offset[1];
        const double distance = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]);
        for (int32_t guess : {exact + 359, exact, exact + 1}) {
            const int32_t degree = guess % 360;
            ASSERT_TRUE(degree == exact || !sameWholeDegree(g.sine, g.cosine, degree, offset[0], offset[1], distance))
                << "dx " << offset[0] << ", dy " << offset[1] << ", degree " << degree;
        }
    }
}

TEST(WaveDirection, EveryOffsetOfAHalfPixelGrid) {
    // Centres fall on whole or half pixels, so offsets are multiples of 1/2.
    for (int32_t doubleDy = 0; doubleDy <= 1200; ++doubleDy) {
        for (int32_t doubleDx = 0; doubleDx <= doubleDy; ++doubleDx)
            expectDirectionsEqual(doubleDx * 0.5, doubleDy * 0.5);
    }
}

TEST(WaveDirection, AxesDiagonalsAndTheirNeighboursAtEveryScale) {
    for (double length = 0.5; length < 3e9; length *= 1.37) {
        const double l = std::floor(length * 2) / 2;
        for (double step : {0.0, 0.5, 1.0, 1.5}) {
            expectDirectionsEqual(step, l);
            expectDirectionsEqual(l, l + step);
        }
    }
}

// The convergents p / q of tan(k degrees) give the offsets (p, q) nearest to the ray of
// k degrees for their size; each is tried with its neighbours a half and a whole pixel
// away, and doubled with odd neighbours for the half-pixel offsets between.
TEST(WaveDirection, OffsetsOnAndNextToEveryWholeDegree) {
    for (int32_t degree = 0; degree <= 45; ++degree) {
        const SinCos ray = exactSinCos((degree * kPi) / 180.0);
        const double tangent = ray.sine / ray.cosine;
        double rest = tangent;
        double p = std::floor(rest), q = 1, pBefore = 1, qBefore = 0;
        for (int term = 0; term < 40 && q < 1e9; ++term) {
            for (double scale : {1.0, 0.5}) {
                for (double nudgeP : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
                    for (double nudgeQ : {-0.5, 0.0, 0.5})
                        expectDirectionsEqual(p * scale + nudgeP, q * scale + nudgeQ);
                }
            }
            const double fraction = rest - std::floor(rest);
            if (fraction == 0) break;
            rest = 1 / fraction;
            const double a = std::floor(rest);
            const double pNext = a * p + pBefore, qNext = a * q + qBefore;
            pBefore = p, qBefore = q, p = pNext, q = qNext;
        }
        // Far along the ray, the offsets around it at every scale.
        for (double dy = 1; dy < 3e9; dy *= 1.9) {
            const double dx = std::floor(dy * tangent);
            for (double nudge : {-1.0, -0.5, 0.0, 0.5, 1.0, 1.5}) expectDirectionsEqual(dx + nudge, dy);
        }
    }
}

// ---- both rows

struct RowForm {
    const char* name;
    DistortionRow row;
};

// The faster forms this build has and this processor runs.
std::vector<RowForm> fasterForms() {
    std::vector<RowForm> forms = {{"one by one", kSurfaceWaveRows.faster}};
    if (kSurfaceWaveRows.sse2) forms.push_back({"SSE2", kSurfaceWaveRows.sse2});
    if (kSurfaceWaveRows.avx2 && processorHasAvx2()) forms.push_back({"AVX2", kSurfaceWaveRows.avx2});
    return forms;
}

void expectRowsEqual(int32_t width, int32_t height, double waves, uint32_t maskBytes, uint32_t seed) {
    std::mt19937 random(seed);
    const ExactRows source = randomRows(width, height, 4, random);
    ExactRows reference = randomRows(width, height, 4, random);
    const ExactRows unwritten = reference;
    ExactRows mask = randomRows(width, height, maskBytes == 0 ? 3 : maskBytes, random);
    paintMask(mask, random);
    const auto rowsInto = [&](ExactRows& result) {
        return maskBytes ? passRows(source, result, mask) : passRows(source, result);
    };

    DistortionGeometry geometry;
    setUpSurfaceWave(width, height, waves, &geometry);
    const PassRows referenceRows = rowsInto(reference);
    for (int32_t y = 0; y < height; ++y) surfaceWaveRow(geometry, referenceRows, y);
    for (const RowForm& form : fasterForms()) {
        ExactRows faster = unwritten;
        const PassRows fasterRows = rowsInto(faster);
        for (int32_t y = 0; y < height; ++y) form.row(geometry, fasterRows, y);
        EXPECT_EQ(firstDifference(reference, faster), "") << form.name << ", " << width << "x" << height << ", waves "
                                                          << waves << ", mask of " << maskBytes << " bytes";
    }
}

const double kWaves[] = {1e-310, 0.6, 1.0, 3.7, 10.0, 123.456, 5965232.0};

TEST(WaveRows, EqualOnEverySmallSize) {
    for (int32_t width = 1; width <= 33; ++width) {
        for (int32_t height : {1, 2, 3, 8, 13}) {
            for (uint32_t maskBytes : {0u, 3u, 4u}) {
                const uint32_t seed = static_cast<uint32_t>(width * 100 + height + maskBytes);
                expectRowsEqual(width, height, kWaves[seed % std::size(kWaves)], maskBytes, seed);
            }
        }
    }
}

TEST(WaveRows, EqualOnLargeOddSizesForManyWaves) {
    const struct { int32_t width, height; } sizes[] = {{257, 131}, {1001, 3}, {3, 301}, {99, 99}};
    for (const auto& size : sizes) {
        for (double waves : kWaves) {
            for (uint32_t maskBytes : {0u, 3u, 4u}) {
                expectRowsEqual(size.width, size.height, waves, maskBytes, static_cast<uint32_t>(size.width));
            }
        }
    }
}

}  // namespace
