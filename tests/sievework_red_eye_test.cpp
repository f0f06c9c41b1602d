// RedEyeReduction through the host: the red test, the new red and the mask's selection.
#include <gtest/gtest.h>

#include <random>

#include "tests/sievework_support.h"

namespace {

using namespace sievework_testing;

// Colours below are given as (red, green, blue); pixels hold them blue first.
Colour rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return {blue, green, red};
}

class RedEyeTest : public SieveworkLayoutTest {
protected:
    // The mask has the depth the picture lacks, so a pass must step through two pixel sizes at
    // once. Its zero byte 2 selects every pixel.
    Handle blackMask(int32_t width, int32_t height) {
        return makeUniformPicture(width, height, otherDepth(), storage(), {0, 0, 0, 255});
    }
};

TEST_P(RedEyeTest, SelectedColours) {
    // Where a colour is corrected only red moves: (200, 60, 50) becomes (67, 60, 50). Grey stays
    // as it is at threshold 0 but gains red at 255, and the pair at -130 and -131 marks where pure
    // red stops being corrected.
    const Colour white = rgb(255, 255, 255), black = rgb(0, 0, 0), grey = rgb(100, 100, 100);
    const struct {
        int32_t threshold;
        Colour source, expected;
    } cases[] = {
        {0, rgb(255, 0, 0), rgb(0, 0, 0)},
        {0, rgb(200, 60, 50), rgb(67, 60, 50)},
        {0, rgb(180, 90, 80), rgb(102, 90, 80)},
        {0, grey, grey},
        {0, white, white},
        {0, black, black},
        {-10, rgb(180, 90, 80), rgb(180, 90, 80)},
        {255, grey, rgb(115, 100, 100)},
        {-130, rgb(255, 0, 0), rgb(0, 0, 0)},
        {-131, rgb(255, 0, 0), rgb(255, 0, 0)},
        // New reds of 256 and 296 stay at 255 rather than wrapping to 0 and 40.
        {84, rgb(255, 214, 255), rgb(255, 214, 255)},
        {255, rgb(0, 255, 255), rgb(255, 255, 255)},
        {84, rgb(255, 213, 255), rgb(255, 213, 255)},
        {84, rgb(0, 214, 0), rgb(0, 214, 0)},
    };
    for (const auto& c : cases) {
        const Handle result = redEye(uniform(1, 1, c.source), c.threshold, blackMask(1, 1));
        // A refused call returns 0, which has no pixel to read, so the test stops here first.
        ASSERT_NE(result, 0u);
        // Red is at index 2. Without int the bytes would print as characters.
        EXPECT_EQ(colourAt(result, 0, 0), c.expected) << "threshold " << c.threshold << ", red " << int(c.source[2])
                                                      << " green " << int(c.source[1]) << " blue " << int(c.source[0]);
    }
}

TEST_P(RedEyeTest, ThresholdsFromMinus255ToMinus131ChangeNothing) {
    const Handle picture = random(40, 30, 12);
    const Handle mask = blackMask(40, 30);
    for (int32_t threshold = -255; threshold <= -131; ++threshold) {
        EXPECT_EQ(countDifferentPixels(redEye(picture, threshold, mask), picture, 3), 0) << threshold;
    }
    // Shows that this picture and mask can give a change, so the zero counts above come from the
    // thresholds.
    EXPECT_GT(countDifferentPixels(redEye(picture, 255, mask), picture, 3), 0);
}

TEST_P(RedEyeTest, OnlyByte2OfTheMaskSelects) {
    const Handle picture = uniform(4, 1, rgb(255, 0, 0));
    // One mask colour per pixel: with red 0 the pixel is corrected whatever green and blue are,
    // and a red of 1 is enough to leave it alone.
    const Colour masks[] = {rgb(0, 255, 255), rgb(1, 0, 0), rgb(0, 0, 0), rgb(255, 255, 255)};
    const bool fourthByte = otherDepth() == 32;
    const Handle mask = makePicture(4, 1, otherDepth(), storage(), [&](int32_t x, int32_t, uint8_t* p) {
        std::copy(masks[x].begin(), masks[x].end(), p);
        // Nonzero in selected and unselected pixels alike, so a fourth byte that took part in the
        // selection would upset the expected row.
        if (fourthByte) p[3] = 255;
    });
    const Handle result = redEye(picture, 0, mask);
    const Colour expected[] = {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 0, 0), rgb(255, 0, 0)};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(colourAt(result, x, 0), expected[x]) << x;
}

TEST_P(RedEyeTest, GoldenPictures) {
    const Handle picture = random(37, 23, 2024);
    // Random, with byte 2 zero in two pixels of three.
    std::mt19937 bytes(77);
    const uint32_t maskBytes = otherDepth() / 8;
    // Larger than the 37 x 23 picture, so the mask's rows need their own stride. The bytes come
    // from one running generator, so the hashes also depend on the order in which makePicture
    // visits the pixels.
    const Handle mask = makePicture(40, 25, otherDepth(), storage(), [&](int32_t x, int32_t, uint8_t* p) {
        for (uint32_t k = 0; k < maskBytes; ++k) p[k] = static_cast<uint8_t>(bytes());
        if (x % 3 != 0) p[2] = 0;
    });
    // Plain IEEE products and quotients and no C library functions: one value per depth
    // holds in every build.
    const struct {
        int32_t threshold;
        // The mask takes the other depth, so expected24 goes with a 32-bit mask and expected32
        // with a 24-bit one. The storage kind has no column because both kinds must give the same
        // hash.
        uint64_t expected24, expected32;
    } cases[] = {
        {0, 4577052043611322316ull, 6534811313824359671ull},
        {-60, 10297249202960103767ull, 16176999244826488160ull},
        {100, 6007114855626499047ull, 9219589645845114887ull},
        {255, 16168859614771882196ull, 11309865492519740572ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pictureHash(redEye(picture, c.threshold, mask)), depth() == 24 ? c.expected24 : c.expected32)
            << c.threshold;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, RedEyeTest, ::testing::ValuesIn(allLayouts()),
                         [](const auto& test) { return layoutName(test.param); });

}  // namespace
