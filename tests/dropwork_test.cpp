// WaterDrops through the host: its arguments, its reports, the drops of one second and
// the blend under a mask.
#include <gtest/gtest.h>

#include "dropwork/water_drops.h"
#include "frame/floating_point_state.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// One variant of the suite. Each TEST_P below runs once per Kind listed in the instantiation at
// the end, so an expectation has to hold for both storages and both depths or branch on depth().
struct Kind {
    Storage storage;
    // Bits per pixel, 24 or 32; depth() / 8 is then the number of bytes compared per pixel.
    uint32_t depth;
};

class WaterDropsTest : public PluginTest, public ::testing::WithParamInterface<Kind> {
protected:
    WaterDropsTest() : PluginTest("Dropwork") {}

    Storage storage() const { return GetParam().storage; }
    uint32_t depth() const { return GetParam().depth; }
    // The white mask test repeats the default size as 37 and 29 in its mask and its loops, so
    // change them together. A row of 37 pixels at 24 bits is 111 bytes, not a multiple of four.
    Handle source(int32_t width = 37, int32_t height = 29) {
        return makeRandomPicture(width, height, depth(), storage(), 11);
    }
    // A mask or progress handle of 0 stands for a call without one. The result is the new
    // picture's handle, or 0 when the arguments are refused.
    Handle drops(Handle src, int32_t largestDropSize, int32_t density, Handle mask = 0, Handle progress = 0) {
        return call("WaterDrops", {Argument::object(src), Argument::integer(largestDropSize),
                                   Argument::integer(density), Argument::object(mask), Argument::object(progress)});
    }

    // What the drop loop draws on a new host picture from the given seed.
    Handle dropsFromSeed(Handle src, int32_t largestDropSize, int32_t density, uint32_t seed) {
        standin::PixelAccess from(src);
        // The expected picture is a Section whatever the variant, so the Packed variants are
        // compared across storages, pixel by pixel.
        const Handle expected = host().createPicture(from.width(), from.height(), depth(), Storage::Section);
        standin::PixelAccess to(expected);
        // The last set of rows is empty: this helper reproduces calls without a mask only.
        const PassRows rows{from.width(),
                            from.height(),
                            {from.row(0), from.rowStride(), from.bytesPerPixel()},
                            {to.row(0), to.rowStride(), to.bytesPerPixel()},
                            {nullptr, 0, 0}};
        // In the state the handler draws in, whatever this test program runs with.
        const FloatingPointState testState = currentFloatingPointState();
        enterFilterFloatingPointState();
        // The result is kept and checked only after the state is restored, so that the
        // expectation, and whatever runs later, works in the test program's own floating-point
        // state.
        const bool drawn = renderDrops(rows, largestDropSize, density, Progress{nullptr, 0}, 0, seed);
        restoreFloatingPointState(testState);
        EXPECT_TRUE(drawn);
        return expected;
    }
};

TEST_P(WaterDropsTest, ArgumentsOutsideTheirRangesAskTheHostNothing) {
    const Handle picture = source();
    // Making the source may itself leave events, so they are cleared for the final check to see
    // only those of the refused calls.
    host().clearEvents();
    // Values just outside 2 to 100 for the drop size and 1 to 1000 for the density, then a far
    // negative of each. The smallest int32_t is written as a difference because 2147483648 does
    // not fit an int.
    const struct {
        int32_t largestDropSize, density;
    } refused[] = {{1, 1}, {101, 1}, {2, 0}, {2, 1001}, {-2147483647 - 1, 1}, {50, -5}};
    for (const auto& arguments : refused) {
        EXPECT_EQ(drops(picture, arguments.largestDropSize, arguments.density, 0, progressObject()), 0u)
            << arguments.largestDropSize << ", " << arguments.density;
    }
    // Both numbers are in range here, so the refusal comes from the missing source alone.
    EXPECT_EQ(drops(0, 10, 10, 0, progressObject()), 0u);
    EXPECT_TRUE(host().eventNames().empty());
}

TEST_P(WaterDropsTest, AcceptsTheEndsOfTheRanges) {
    const Handle picture = source(12, 10);
    // All four corners of the two ranges, so that each limit is also met together with both limits
    // of the other argument.
    const struct { int32_t largestDropSize, density; } accepted[] = {{2, 1}, {100, 1}, {2, 1000}, {100, 1000}};
    for (const auto& arguments : accepted) {
        const Handle object = progressObject();
        const Handle result = drops(picture, arguments.largestDropSize, arguments.density, 0, object);
        ASSERT_NE(result, 0u) << arguments.largestDropSize << ", " << arguments.density;
        EXPECT_EQ(host().pictureDepth(result), static_cast<int32_t>(depth()));
        // Without a mask the total is one step per source row plus one per drop: 10 rows and 1000
        // drops make 1010.
        const int32_t total = arguments.density + 10;
        EXPECT_EQ(host().progressCalls(object).back(), std::make_pair(total, total));
    }
}

// The total is height + density, plus height again with a mask. In the last case that is 100 + 45
// + 100 = 245: the copy reports 100, drops 0, 20 and 40 report 100, 120 and 140, mask rows 0 to 80
// report 145 to 225, and the end reports 245. The value after the copy therefore appears twice.
TEST_P(WaterDropsTest, ReportsTheCopyEveryTwentiethDropAndEveryTwentiethMaskRow) {
    const struct {
        int32_t width, height, largestDropSize, density;
        bool masked;
        ProgressCalls expected;
    } cases[] = {
        {20, 50, 10, 1, false, {{50, 51}, {50, 51}, {51, 51}}},
        {20, 50, 10, 1, true, {{50, 101}, {50, 101}, {51, 101}, {71, 101}, {91, 101}, {101, 101}}},
        {200,
         100,
         8,
         45,
         true,
         {{100, 245},
          {100, 245},
          {120, 245},
          {140, 245},
          {145, 245},
          {165, 245},
          {185, 245},
          {205, 245},
          {225, 245},
          {245, 245}}},
    };
    for (const auto& c : cases) {
        // The mask has 24 bits in every variant, so the 32-bit sources are also run with a mask of
        // another depth.
        const Handle mask = c.masked ? makeUniformPicture(c.width, c.height, 24, storage(), {0, 0, 0}) : 0;
        const Handle object = progressObject();
        ASSERT_NE(drops(source(c.width, c.height), c.largestDropSize, c.density, mask, object), 0u);
        EXPECT_EQ(host().progressCalls(object), c.expected) << c.width << "x" << c.height << ", " << c.density;
    }
}

TEST_P(WaterDropsTest, AFullPictureEndsTheLoopEarlyAndStillFinishes) {
    const Handle object = progressObject();
    ASSERT_NE(drops(source(10, 10), 100, 1000, 0, object), 0u);
    const ProgressCalls calls = host().progressCalls(object);
    // The copy, at least one drop and the end. Fewer would also make the unsigned subtraction
    // below wrap around.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair(10, 1010));
    EXPECT_EQ(calls.back(), std::make_pair(1010, 1010));
    // Leaves out the first report, from the copy, and the last, from the end.
    const size_t loopCalls = calls.size() - 2;
    // All 1000 drops would report at 0, 20, up to 980, which is 50 times; fewer means the loop
    // stopped before drop 980.
    EXPECT_LT(loopCalls, 50u) << "the loop ended before the last drop";
    for (size_t i = 0; i < loopCalls; ++i) {
        // The reports that were made must follow each other without a gap: the third is 10 + 20 *
        // 2 = 50.
        EXPECT_EQ(calls[1 + i], std::make_pair(10 + 20 * static_cast<int32_t>(i), 1010));
    }
}

TEST_P(WaterDropsTest, WhiteMaskGivesTheSourceOneLevelLower) {
    const Handle picture = source();
    // The fourth byte is 0 while the colours are 255, so the expected result depends on the mask's
    // colour bytes being the ones that count.
    const Handle white = makeUniformPicture(37, 29, 32, storage(), {255, 255, 255, 0});
    const Handle result = drops(picture, 40, 100, white);
    for (int32_t y = 0; y < 29; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            // The product is shifted after the multiplication: 200 gives 51000 >> 8 = 199 and 255
            // gives 254, while 0 stays 0.
            const std::vector<uint8_t> s = pixelBytes(picture, x, y);
            const std::vector<uint8_t> expected = {static_cast<uint8_t>(255 * s[0] >> 8),
                                                   static_cast<uint8_t>(255 * s[1] >> 8),
                                                   static_cast<uint8_t>(255 * s[2] >> 8)};
            const std::vector<uint8_t> r = pixelBytes(result, x, y);
            // Only the three colour bytes are compared here; the fourth byte of a 32-bit pixel has
            // its own check below.
            ASSERT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 3), expected) << x << "," << y;
        }
    }
    if (depth() == 32) {
        EXPECT_TRUE(byteUntouched(result, 3));
    }
}

TEST_P(WaterDropsTest, CallsWithinOneSecondDrawTheDropsOfThatSecond) {
    const Handle picture = source();
    Handle first = 0, second = 0;
    // The returned seed belongs to the second both calls fell in, which lets the drops be drawn
    // again from it below.
    const uint32_t seed = withinOneSecond([&] {
        first = drops(picture, 30, 40);
        second = drops(picture, 30, 40);
    });
    EXPECT_EQ(pictureHash(first), pictureHash(second));
    // Every byte, also the fourth of a 32-bit pixel, as the loop draws on a new picture.
    EXPECT_EQ(countDifferentPixels(first, dropsFromSeed(picture, 30, 40, seed), depth() / 8), 0);
    // Guards against an empty success: the comparisons above would also hold if no drop changed
    // the picture.
    EXPECT_NE(countDifferentPixels(first, picture, 3), 0);
    if (depth() == 32) {
        EXPECT_TRUE(byteUntouched(first, 3));
    }
}

// The four variants are spelled out; a new storage or depth is tested only once it is added here.
INSTANTIATE_TEST_SUITE_P(StorageAndDepth, WaterDropsTest,
                         ::testing::Values(Kind{Storage::Section, 24}, Kind{Storage::Section, 32},
                                           Kind{Storage::Packed, 24}, Kind{Storage::Packed, 32}),
                         [](const auto& test) {
                             // The storage's name followed by the depth. GoogleTest needs these
                             // names to be unique within the suite and made of letters, digits and
                             // underscores.
                             return std::string(storageName(test.param.storage)) + std::to_string(test.param.depth);
                         });

}  // namespace
