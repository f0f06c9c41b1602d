// Twirl's faster row forms against the reference row, byte for byte, on random pictures
// of odd sizes, with and without masks, at small, everyday, huge and negative angles.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "swirlwork/distortion.h"
#include "tests/support/exact_rows.h"

namespace {

using namespace testing_support;

// The forms this build has beside the reference, and their names.
std::vector<std::pair<const char*, DistortionRow>> fasterForms() {
    // A null pointer in kTwirlRows means the build has no such form. AVX2 also needs the
    // processor's consent, since calling it elsewhere would stop on an illegal instruction. With
    // neither form the list is empty and the tests compare nothing.
    std::vector<std::pair<const char*, DistortionRow>> forms;
    if (kTwirlRows.sse2) forms.emplace_back("sse2", kTwirlRows.sse2);
    if (kTwirlRows.avx2 && processorHasAvx2()) forms.emplace_back("avx2", kTwirlRows.avx2);
    return forms;
}

// Flat patches too, where a weight's last bit decides whether a byte truncates down.
void paintFlatPatches(ExactRows& source, std::mt19937& random) {
    const uint8_t level = static_cast<uint8_t>(random());
    source.paint([&](int32_t x, int32_t y, uint8_t* p) {
        // Cells of 4 by 3 pixels alternate like a chessboard: pixel (5, 1) gives 1 + 0, odd, and
        // is painted; (5, 4) gives 1 + 1, even, and keeps its random bytes.
        if ((x / 4 + y / 3) % 2 == 0) return;
        for (uint32_t k = 0; k < 4; ++k) p[k] = k == 3 ? 255 : level;
    });
}

void expectFormsEqual(int32_t width, int32_t height, double angle, uint32_t maskBytes, uint32_t seed) {
    std::mt19937 random(seed);
    ExactRows source = randomRows(width, height, 4, random);
    if (seed % 2) paintFlatPatches(source, random);
    ExactRows reference = randomRows(width, height, 4, random);
    ExactRows mask = randomRows(width + 1, height + 2, maskBytes == 0 ? 3 : maskBytes, random);
    paintMask(mask, random);
    DistortionGeometry geometry;
    setUpTwirl(width, height, angle, &geometry);
    const auto rowsOf = [&](ExactRows& result) {
        return maskBytes ? passRows(source, result, mask) : passRows(source, result);
    };
    for (const auto& [name, form] : fasterForms()) {
        // The copy is taken before either row writes, so both start from the same random bytes and
        // a pixel that only one of them writes shows up as a difference.
        ExactRows faster = reference;
        const PassRows referenceRows = rowsOf(reference), fasterRows = rowsOf(faster);
        for (int32_t y = 0; y < height; ++y) {
            twirlRow(geometry, referenceRows, y);
            form(geometry, fasterRows, y);
        }
        EXPECT_EQ(firstDifference(reference, faster), "")
            << name << ", " << width << "x" << height << ", angle " << angle << ", mask of " << maskBytes << " bytes";
    }
}

// The small-size test picks one of these 19 by its seed, while the angle test goes through them
// all.
const double kAngles[] = {0.0,  1e-300, 1e-9, 0.5,  -3.0,  45.0, 90.0,  -90.0,  180.0, 359.9,
                          1000, -7777,  1e8,  1e16, -1e16, 1e21, 1e300, -1e300, 5e307};

TEST(TwirlRows, FasterFormsEqualTheReferenceOnEverySmallSize) {
    for (int32_t width = 1; width <= 24; ++width) {
        for (int32_t height : {1, 2, 3, 8, 13}) {
            for (uint32_t maskBytes : {0u, 3u, 4u}) {
                // The height and mask part stays at or below 95, so no two cases share a seed.
                // Width 1, height 1 without a mask gives 107, which is odd and so adds flat
                // patches, and 107 % 19 = 12 picks 1e8.
                const uint32_t seed = static_cast<uint32_t>(width * 100 + height * 7 + maskBytes);
                expectFormsEqual(width, height, kAngles[seed % std::size(kAngles)], maskBytes, seed);
            }
        }
    }
}

TEST(TwirlRows, FasterFormsEqualTheReferenceAtEveryAngle) {
    const struct { int32_t width, height; } sizes[] = {{97, 61}, {60, 101}, {1, 77}, {255, 3}, {64, 64}};
    for (const auto& size : sizes) {
        for (uint32_t a = 0; a < std::size(kAngles); ++a) {
            for (uint32_t maskBytes : {0u, 3u, 4u}) {
                // The term a * 5 changes between even and odd with each angle, so flat patches
                // come and go from one angle to the next.
                expectFormsEqual(size.width, size.height, kAngles[a], maskBytes,
                                 static_cast<uint32_t>(size.width) * 31 + a * 5 + maskBytes);
            }
        }
    }
}

}  // namespace
