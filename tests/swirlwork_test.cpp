// Twirl and SurfaceWave through the host: their pixels, their parameters and golden pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using standin::PictureFaults;

// ---- calling the methods

class SwirlworkTest : public PluginTest {
protected:
    SwirlworkTest() : PluginTest("Swirlwork") {}

    // A mask or progress object left at 0 is passed as an object argument with handle 0, which
    // means none.
    Handle twirl(Handle source, double angle, Handle mask = 0, Handle progress = 0) {
        return call("Twirl", {Argument::object(source), Argument::real(angle), Argument::object(mask),
                              Argument::object(progress)});
    }
    Handle surfaceWave(Handle source, double waves, Handle mask = 0, Handle progress = 0) {
        return call("SurfaceWave", {Argument::object(source), Argument::real(waves), Argument::object(mask),
                                    Argument::object(progress)});
    }
};

TEST_F(SwirlworkTest, ZeroImageSizeInAPackedHeaderReadsLikeTheStandardStride) {
    PictureFaults zero;
    // A header may state an image size of 0 for uncompressed pixels; the stride then has to follow
    // from width and depth, here 37 * 4 = 148 bytes.
    zero.sizeImage = 0;
    const Handle normal = makeRandomPicture(37, 29, 32, Storage::Packed, 9);
    const Handle unsized = host().createPicture(37, 29, 32, Storage::Packed, zero);
    {
        standin::PixelAccess from(normal), to(unsized);
        // Copies whole rows, so both pictures hold the same pixels. The enclosing braces end both
        // accesses before the filters run.
        for (int32_t y = 0; y < 29; ++y) std::copy(from.row(y), from.row(y) + from.rowStride(), to.row(y));
    }
    EXPECT_EQ(pictureHash(twirl(unsized, 45.0)), pictureHash(twirl(normal, 45.0)));
    EXPECT_EQ(pictureHash(surfaceWave(unsized, 2.0)), pictureHash(surfaceWave(normal, 2.0)));
}

// ---- Twirl

class TwirlTest : public SwirlworkTest, public ::testing::WithParamInterface<Storage> {
protected:
    Storage storage() const { return GetParam(); }
    // Bytes 0 and 1 are x and y, so a bilinear sample shows the sampled position.
    Handle gradient(int32_t width, int32_t height) {
        // Positions are stored in single bytes, so neither side may exceed 256. Byte 2 is
        // constant, and byte 3 is a checkerboard in which direct neighbours differ by 255, which
        // makes even a small share of a neighbour visible.
        return makePicture(width, height, 32, storage(), [](int32_t x, int32_t y, uint8_t* p) {
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
            p[3] = (x + y) % 2 == 0 ? 255 : 0;
        });
    }
};

TEST_P(TwirlTest, NoTurnOnASquareIsTheSource) {
    const Handle picture = makeRandomPicture(64, 64, 32, storage(), 3);
    EXPECT_EQ(countDifferentPixels(twirl(picture, 0.0), picture, 4), 0);
}

TEST_P(TwirlTest, HandComputedPixels) {
    const Handle square = gradient(100, 100);
    const Handle turned = twirl(square, 90.0);
    // (60, 50): dx 10, t 0.8, turn 0.32 pi; u = 50 + 10 cos = 55.358, v = 50 + 10 sin = 58.443;
    // the fourth byte mixes 0, 255, 255, 0 as 255 (0.358 * 0.557 + 0.642 * 0.443) = 123.4.
    EXPECT_EQ(pixelBytes(turned, 60, 50), (std::vector<uint8_t>{55, 58, 7, 123}));
    // (99, 50) lies inside: u = 98.99999 samples between columns 98 and 99.
    EXPECT_EQ(pixelBytes(turned, 99, 50)[0], 98);
    // The rim and everything beyond it is copied.
    for (auto [x, y] : {std::pair{0, 50}, {0, 0}, {99, 0}, {0, 99}, {99, 99}}) {
        EXPECT_EQ(pixelBytes(turned, x, y), pixelBytes(square, x, y)) << x << "," << y;
    }

    // A 200 x 100 picture: ky = 2; (100, 0) is on the rim, (100, 1) just inside, where
    // the fourth byte mixes a 0 with 6 % of its 255 neighbour.
    const Handle wide = gradient(200, 100);
    const Handle wideTurned = twirl(wide, 90.0);
    EXPECT_EQ(pixelBytes(wideTurned, 100, 0), pixelBytes(wide, 100, 0));
    // dy is -49, doubled by ky to -98 of a radius of 100, so t is 0.02 and the turn 0.5 pi *
    // 0.0004 = 0.00063. That puts u at 100 + 98 * 0.00063 = 100.062, and 255 * 0.062 = 15.7 is cut
    // to 15.
    EXPECT_EQ(pixelBytes(wideTurned, 100, 1), (std::vector<uint8_t>{100, 1, 7, 15}));
}

TEST_P(TwirlTest, NeighboursBeyondTheLastColumnOrRowReadAsZero) {
    // In a uniform picture a sample taken wholly inside gives 200 again, so any lower value can
    // only come from the zeros beyond the edge.
    const Handle grey = makeUniformPicture(10, 10, 32, storage(), {200, 200, 200, 200});
    const Handle turned = twirl(grey, 90.0);
    // (9, 4): u = 9.0436, so 4.4 % of the sample comes from column 10: 200 * 0.9564 = 191.3.
    EXPECT_EQ(pixelBytes(turned, 9, 4), (std::vector<uint8_t>{191, 191, 191, 191}));
    // (6, 9): v = 9.0436 reaches row 10 in the same way.
    EXPECT_EQ(pixelBytes(turned, 6, 9), (std::vector<uint8_t>{191, 191, 191, 191}));
}

TEST_P(TwirlTest, WhiteMaskKeepsTheSourceOneLevelLowerInsideAndExactlyOutside) {
    const Handle picture = makeUniformPicture(20, 20, 32, storage(), {255, 128, 1, 60});
    const Handle white = makeUniformPicture(20, 20, 24, storage(), {255, 255, 255});
    const Handle result = twirl(picture, 45.0, white);
    // Under white each colour is s * 255 >> 8: 255 gives 254, 128 gives 127 and 1 gives 0. The
    // fourth byte stays 60 where the same step would give 59, so the mask does not weigh it.
    EXPECT_EQ(pixelBytes(result, 10, 10), (std::vector<uint8_t>{254, 127, 0, 60}));
    EXPECT_EQ(pixelBytes(result, 0, 0), (std::vector<uint8_t>{255, 128, 1, 60}));
}

TEST_P(TwirlTest, RefusesATurnThatIsNotAFiniteNumber) {
    const Handle picture = makeRandomPicture(9, 9, 32, storage(), 1);
    host().clearEvents();
    // 1e308 is finite itself, but times pi it passes the largest double, about 1.8e308; 1e300
    // stays far below.
    for (double angle : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 1e308}) {
        EXPECT_EQ(twirl(picture, angle, 0, progressObject()), 0u) << angle;
    }
    // An empty record shows that the refusal comes before any recorded call to the host, so there
    // is nothing to release.
    EXPECT_TRUE(host().eventNames().empty());
    EXPECT_NE(twirl(picture, 1e300), 0u) << "a huge finite turn is still a turn";
}

TEST_P(TwirlTest, GoldenPicture) {
    const Handle picture = makeRandomPicture(97, 61, 32, storage(), 2024);
    const Handle mask = makeRandomPicture(101, 64, 24, storage(), 77);
    // Both storage kinds share these hashes, since the seeds fix the pixels and padding is not
    // hashed. The mask is larger than the source, and its run turns backwards by more than two
    // full turns. A change in the rounding of a single byte changes a hash.
    const uint64_t expected[] = {15860827981009437483ull, 12593640693697191705ull};
    EXPECT_EQ(pictureHash(twirl(picture, 137.5)), expected[0]);
    EXPECT_EQ(pictureHash(twirl(picture, -720.25, mask)), expected[1]);
}

TEST_P(TwirlTest, WritesEveryByteOfEveryPixel) {
    const Handle picture = makeRandomPicture(31, 17, 32, storage(), 4);
    expectEveryColourWritten([&] { return twirl(picture, 120.0); }, FourthByte::Written);
}

// The generator puts the storage kind into the test's name, as in GoldenPicture/Section, so a
// failure shows which kind it concerns.
INSTANTIATE_TEST_SUITE_P(BothStorageKinds, TwirlTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

// ---- SurfaceWave

class SurfaceWaveTest : public SwirlworkTest, public ::testing::WithParamInterface<Storage> {
protected:
    Storage storage() const { return GetParam(); }
};

// The sum is formed as int, so 255 + 255 does not overflow, and the shift rounds down: 10 and 13
// give 11. Both vectors need at least three bytes.
std::vector<uint8_t> average(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return {static_cast<uint8_t>((a[0] + b[0]) >> 1), static_cast<uint8_t>((a[1] + b[1]) >> 1),
            static_cast<uint8_t>((a[2] + b[2]) >> 1)};
}

std::vector<uint8_t> firstThree(std::vector<uint8_t> bytes) {
    bytes.resize(3);
    return bytes;
}

// The half-diagonal is the root of 200 * 200 + 150 * 150, the phase step 360 * 10 / 250 and the
// amplitude 250 / 10. Partner positions are cut to whole pixels: 150 + 23.78 gives row 173 and 150
// - 23.78 row 126.
TEST_P(SurfaceWaveTest, HandComputedPixels) {
    // 400 x 300 and 10 waves: centre (200, 150), half-diagonal 250, 14.4 degrees a pixel, amplitude 25.
    const Handle picture = makeRandomPicture(400, 300, 32, storage(), 8);
    const Handle white = makeUniformPicture(400, 300, 32, storage(), {255, 255, 255, 255});
    const Handle waved = surfaceWave(picture, 10.0);
    const Handle masked = surfaceWave(picture, 10.0, white);
    auto at = [&](Handle h, int32_t x, int32_t y) { return firstThree(pixelBytes(h, x, y)); };

    // (205, 150): r 5, phase 72 degrees, A = 25 sin 72 = 23.78 along the column: paired with (205, 173).
    EXPECT_EQ(at(waved, 205, 150), average(at(picture, 205, 150), at(picture, 205, 173)));
    // (195, 150): direction 270 degrees, paired with (195, 126).
    EXPECT_EQ(at(waved, 195, 150), average(at(picture, 195, 150), at(picture, 195, 126)));
    // Phase 0 at r 100 and at the centre: the pixel is paired with itself.
    EXPECT_EQ(at(waved, 300, 150), at(picture, 300, 150));
    // Averaging a pixel with itself, (s + s) >> 1, gives s back, so the source must appear
    // exactly.
    EXPECT_EQ(at(waved, 200, 150), at(picture, 200, 150));
    // (3, 21): phase 150, direction 236, paired with (-3, 10) outside: the source, mask or not.
    EXPECT_EQ(at(waved, 3, 21), at(picture, 3, 21));
    // The masked result is the exact source here, not one level lower, so a pixel whose partner
    // lies outside bypasses the mask.
    EXPECT_EQ(at(masked, 3, 21), at(picture, 3, 21));
    // Where the pair is inside, white gives (255 * s) >> 8.
    const auto source = at(picture, 205, 150);
    EXPECT_EQ(at(masked, 205, 150), (std::vector<uint8_t>{static_cast<uint8_t>(source[0] * 255 >> 8),
                                                          static_cast<uint8_t>(source[1] * 255 >> 8),
                                                          static_cast<uint8_t>(source[2] * 255 >> 8)}));
    EXPECT_TRUE(byteUntouched(waved, 3)) << "the fourth byte keeps what the new picture held";
}

TEST_P(SurfaceWaveTest, UniformColourStaysUniform) {
    const Handle picture = makeUniformPicture(51, 37, 32, storage(), {10, 130, 250, 0});
    const Handle waved = surfaceWave(picture, 4.5);
    // Only three bytes are compared, because this filter leaves the fourth as the new picture had
    // it. The average of two equal colours is that colour, and pixels without a partner keep
    // theirs.
    EXPECT_EQ(countDifferentPixels(waved, picture, 3), 0);
}

TEST_P(SurfaceWaveTest, RefusesWavesThatGiveNoPhase) {
    const Handle picture = makeRandomPicture(9, 9, 32, storage(), 1);
    host().clearEvents();
    // 360 * 5965232.5 = 2147483700 is past the largest 32-bit int, 2147483647, while the 5965232
    // accepted in the next test gives 2147483520 and fits.
    for (double waves : {0.0, -1.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 5965232.5, 1e10}) {
        EXPECT_EQ(surfaceWave(picture, waves, 0, progressObject()), 0u) << waves;
    }
    EXPECT_TRUE(host().eventNames().empty());
}

TEST_P(SurfaceWaveTest, ExtremeAcceptedWavesStayDefined) {
    const Handle picture = makeRandomPicture(64, 48, 32, storage(), 1);
    EXPECT_NE(surfaceWave(picture, 5965232.0), 0u);
    // The amplitude overflows to infinity: every pair lies outside and the source is kept.
    EXPECT_EQ(countDifferentPixels(surfaceWave(picture, 1e-310), picture, 3), 0);
}

TEST_P(SurfaceWaveTest, GoldenPicture) {
    const Handle picture = makeRandomPicture(97, 61, 32, storage(), 2024);
    const Handle mask = makeRandomPicture(101, 64, 32, storage(), 77);
    // The hash takes in the fourth byte, which SurfaceWave leaves alone, so these values also
    // depend on the host's new-picture pattern: changing that pattern changes them even if every
    // colour stays the same.
    const uint64_t expected[] = {6428165608760778761ull, 1790701335673435935ull};
    EXPECT_EQ(pictureHash(surfaceWave(picture, 3.7)), expected[0]);
    EXPECT_EQ(pictureHash(surfaceWave(picture, 0.6, mask)), expected[1]);
}

TEST_P(SurfaceWaveTest, WritesEveryColourByteAndNoFourthByte) {
    const Handle picture = makeRandomPicture(31, 17, 32, storage(), 4);
    expectEveryColourWritten([&] { return surfaceWave(picture, 3.0); }, FourthByte::Kept);
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, SurfaceWaveTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
