// OilPaintFilter: intensity levels on their own, then the filter through the host.
#include <gtest/gtest.h>

#include "sievework/oil_paint.h"
#include "tests/sievework_support.h"

namespace {

using namespace sievework_testing;

// ---- intensities and levels

TEST(OilPaintLevels, GreyIntensitiesFallShortWhereTheWeightsRoundDown) {
    const struct {
        uint8_t grey;
        int32_t intensity;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {101, 100}, {128, 127}, {255, 255}};
    for (const auto& c : cases) {
        const uint8_t pixel[3] = {c.grey, c.grey, c.grey};
        EXPECT_EQ(oilPaintIntensity(pixel), c.intensity) << int(c.grey);
    }
    // Pixel bytes run blue, green, red. The three results add up to 254 while white in the table
    // above gives 255, so the fraction has to be dropped once from the whole weighted sum and not
    // channel by channel.
    const uint8_t red[3] = {0, 0, 255}, green[3] = {0, 255, 0}, blue[3] = {255, 0, 0};
    EXPECT_EQ(oilPaintIntensity(red), 76);
    EXPECT_EQ(oilPaintIntensity(green), 150);
    EXPECT_EQ(oilPaintIntensity(blue), 28);
}

TEST(OilPaintLevels, TenLevelsSplitTheIntensities) {
    // An intensity of 25 scales to 0.98 and stays in level 0, 26 scales to 1.02 and starts level
    // 1, and 51 lies right on the edge of level 2. The numbers run from 0 to 10, with level 10 for
    // intensity 255 alone.
    const double scale = 10 / 255.0;
    const struct {
        int32_t intensity, level;
    } cases[] = {{0, 0}, {25, 0}, {26, 1}, {50, 1}, {51, 2}, {229, 8}, {230, 9}, {254, 9}, {255, 10}};
    for (const auto& c : cases) EXPECT_EQ(oilPaintLevel(c.intensity, scale), c.level) << c.intensity;
}

TEST(OilPaintLevels, WhiteReachesTheHighestLevelForEverySmoothness) {
    // The quotient is rounded, so its product with 255 could land just under a whole number and be
    // cut to levels - 1. Anything indexed by level needs levels + 1 entries, since white uses the
    // number levels itself.
    for (int32_t levels = kFewestLevels; levels <= kMostLevels; ++levels) {
        EXPECT_EQ(oilPaintLevel(255, levels / 255.0), levels);
    }
}

// ---- OilPaintFilter through the host

class OilPaintTest : public SieveworkLayoutTest {};

TEST_P(OilPaintTest, UniformPictureStaysUniform) {
    const Handle picture = uniform(13, 11, {10, 130, 250, 77});
    // Brush 5 makes an 11x11 window, so in this 13x11 picture only columns 5 to 7 of row 5 see an
    // unclipped one. The average must divide by the pixels really counted, or the edges would come
    // out darker.
    for (auto [brush, smoothness] : {std::pair{1, 10}, {3, 100}, {5, 255}}) {
        EXPECT_EQ(countDifferentPixels(oilPaint(picture, brush, smoothness), picture, 3), 0) << brush;
    }
}

// On a 2x2 picture every window is the whole picture: two pixels of level 0 against
// two whites of level 10. The colour of a level is averaged channel by channel.
TEST_P(OilPaintTest, TiesGoToTheLowerLevel) {
    const Colour white{255, 255, 255};
    // Both share level 0 but differ in channels 0 and 2, so their average, (60 + 0) / 2 = 30 in
    // each, is a colour that no source pixel has. Copying a pixel of the winning level would fail
    // here.
    const Colour blueish{60, 0, 0}, reddish{0, 0, 60};
    // The first two cases hold the same counts in opposite scan order, so keeping whichever level
    // is met first would fail one of them. In the third, three whites outvote one pixel of the
    // lower level.
    const struct {
        const char* what;
        Colour pixels[4];
        Colour expected;
    } cases[] = {
        {"level 0 first", {blueish, reddish, white, white}, {30, 0, 30}},
        {"white first", {white, white, reddish, blueish}, {30, 0, 30}},
        {"white more often", {white, white, white, blueish}, white},
    };
    for (const auto& c : cases) {
        const Handle picture = painted(2, 2, [&](int32_t x, int32_t y, uint8_t* p) {
            const Colour& colour = c.pixels[y * 2 + x];
            std::copy(colour.begin(), colour.end(), p);
        });
        const Handle result = oilPaint(picture, 1, 10);
        for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            EXPECT_EQ(colourAt(result, x, y), c.expected) << c.what << " at " << x << "," << y;
        }
    }
}

// Five greys and four blacks around (1, 1): grey 1 has intensity 0 and always shares
// black's level, grey 2 has its own level once there are enough levels.
TEST_P(OilPaintTest, GreyOneSharesLevelZeroWithBlack) {
    // Grey 2 has intensity 1. With 10 levels it joins black in level 0 and the centre is 5 * 2 / 9
    // = 1; with 255 levels it has level 1 to itself, wins five to four and gives 10 / 5 = 2. Grey
    // 1 gives 5 / 9 = 0.
    const struct {
        uint8_t grey;
        int32_t smoothness;
        uint8_t expected;
    } cases[] = {{1, 10, 0}, {1, 100, 0}, {1, 255, 0}, {2, 10, 1}, {2, 255, 2}};
    for (const auto& c : cases) {
        const Handle picture = painted(
            3, 3, [&](int32_t x, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = (x + y) % 2 == 0 ? c.grey : 0; });
        const Colour centre = colourAt(oilPaint(picture, 1, c.smoothness), 1, 1);
        EXPECT_EQ(centre, (Colour{c.expected, c.expected, c.expected})) << int(c.grey) << " " << c.smoothness;
    }
}

// Blue only, at most 199: intensity below 22, so with 10 levels the whole picture is one
// level and every result pixel is the plain average of its window.
TEST_P(OilPaintTest, BrushWindowsAreSquaresClippedToThePicture) {
    auto blueAt = [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 200; };
    const Handle picture = painted(20, 30, [&](int32_t x, int32_t y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(blueAt(x, y));
        p[1] = p[2] = 0;
    });
    // A window spans x - brush to x + brush, cut at columns 0 and 19, and likewise at rows 0 and
    // 29. Pixel (19, 29) with brush 5 would reach column 24 and row 34 but stops at 19 and 29.
    const struct {
        const char* what;
        int32_t brush, x, y;
        int32_t left, top, right, bottom;  // the window, inclusive
    } cases[] = {
        {"corner, brush 5: 6x6", 5, 0, 0, 0, 0, 5, 5},
        {"far corner, brush 5: 6x6", 5, 19, 29, 14, 24, 19, 29},
        {"left edge, brush 5: 6 wide, 11 high", 5, 0, 12, 0, 7, 5, 17},
        {"inside, brush 5: 11x11", 5, 10, 15, 5, 10, 15, 20},
        {"top edge, brush 2: 5 wide, 3 high", 2, 7, 0, 5, 0, 9, 2},
        {"corner, brush 1: 2x2", 1, 19, 0, 18, 0, 19, 1},
    };
    for (const auto& c : cases) {
        int32_t sum = 0;
        int32_t count = 0;
        for (int32_t y = c.top; y <= c.bottom; ++y) {
            for (int32_t x = c.left; x <= c.right; ++x, ++count) sum += blueAt(x, y);
        }
        // The average rounds down: the left edge case comes to 53.5 over its 66 pixels and must
        // give 53.
        const Colour expected{static_cast<uint8_t>(sum / count), 0, 0};
        EXPECT_EQ(colourAt(oilPaint(picture, c.brush, 10), c.x, c.y), expected) << c.what;
    }
}

TEST_P(OilPaintTest, MaskBlendsEachPaintedPixelWithTheSource) {
    const Handle picture = random(15, 12, 31);
    // Both masks are larger than the picture and of the other depth, so they need their own stride
    // and pixel size. Their fourth value runs against their colour, so a blend weighted by it
    // would give the opposite outcome.
    const Handle white = makeUniformPicture(17, 12, otherDepth(), storage(), {255, 255, 255, 0});
    const Handle black = makeUniformPicture(15, 13, otherDepth(), storage(), {0, 0, 0, 255});
    const Handle underWhiteMask = oilPaint(picture, 2, 40, white);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 15; ++x) {
            const Colour s = colourAt(picture, x, y);
            EXPECT_EQ(colourAt(underWhiteMask, x, y), (Colour{underWhite(s[0]), underWhite(s[1]), underWhite(s[2])}));
        }
    }
    EXPECT_EQ(pictureHash(oilPaint(picture, 2, 40, black)), pictureHash(oilPaint(picture, 2, 40)));
    // A white mask leaves only the source, yet not quite unchanged: the expected values equal (s *
    // 255) >> 8, which takes 255 to 254, 128 to 127 and 1 to 0.
    const Handle extremes = uniform(4, 4, {255, 128, 1});
    EXPECT_EQ(colourAt(oilPaint(extremes, 1, 10, white), 2, 2), (Colour{254, 127, 0}));
}

TEST_P(OilPaintTest, GoldenPictures) {
    // The sizes and seeds of picture and mask are part of the expected hashes; changing any of
    // them calls for new values.
    const Handle picture = random(37, 23, 2024);
    const Handle mask = makeRandomPicture(40, 25, otherDepth(), storage(), 77);
    // Plain IEEE products, sums and quotients and no C library functions: one value per
    // depth holds in every build.
    const struct {
        int32_t brush, smoothness;
        bool masked;
        uint64_t expected24, expected32;
    } cases[] = {
        {1, 10, false, 3491134979165773174ull, 9303293542918076728ull},
        {3, 30, false, 2921708004565429788ull, 1863209139468139181ull},
        {5, 255, false, 12209503172790005553ull, 14062518819131771193ull},
        {4, 77, true, 7743446737552466170ull, 15301648899263786163ull},
    };
    for (const auto& c : cases) {
        const Handle result = oilPaint(picture, c.brush, c.smoothness, c.masked ? mask : 0);
        EXPECT_EQ(pictureHash(result), depth() == 24 ? c.expected24 : c.expected32) << c.brush << " " << c.smoothness;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, OilPaintTest, ::testing::ValuesIn(allLayouts()),
                         [](const auto& test) { return layoutName(test.param); });

}  // namespace
