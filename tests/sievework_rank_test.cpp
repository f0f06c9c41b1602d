// RankOrderFilter: the window routines on their own, then the filter through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "sievework/rank_order.h"
#include "tests/sievework_support.h"

namespace {

using namespace sievework_testing;

// ---- window routines

constexpr uint8_t kUnwritten = 0xEE;

// A window as a picture holds it: rows of pixels with a few bytes of padding after each.
struct WindowBytes {
    std::vector<uint8_t> bytes;
    uint32_t bytesPerPixel;
    // Bytes from one row to the next, padding included: three columns of 4 bytes give 15.
    uint32_t stride;
};

// Channel 0 takes the values in order, channel 1 rotated by one and channel 2 reversed,
// so every channel ranks the same values from different pixels.
WindowBytes windowOf(int32_t rows, int32_t columns, uint32_t bytesPerPixel, const std::vector<uint8_t>& values) {
    // There must be rows * columns values, given row by row, since their number alone decides how
    // many pixels are written.
    const size_t n = values.size();
    WindowBytes window{{}, bytesPerPixel, columns * bytesPerPixel + 3};
    // Padding and fourth bytes keep 0xEE, which is 238 and occurs in none of the value lists used
    // here. A routine that ranked one of them by mistake could then return a value the window
    // doesn't hold.
    window.bytes.assign(rows * window.stride, kUnwritten);
    for (size_t i = 0; i < n; ++i) {
        // With three columns of 3 bytes the stride is 12, so value 5 goes to row 1, column 2, at
        // byte 12 + 6 = 18. For the values 7 3 9 5 the channels become 7 3 9 5, then 3 9 5 7, then
        // 5 9 3 7.
        uint8_t* pixel = &window.bytes[(i / columns) * window.stride + (i % columns) * bytesPerPixel];
        pixel[0] = values[i];
        pixel[1] = values[(i + 1) % n];
        pixel[2] = values[n - 1 - i];
    }
    return window;
}

// One expected byte per rank is enough for all three channels, because windowOf gives each channel
// the same set of values.
struct RankCase {
    const char* what;
    int32_t rows, columns;
    std::vector<uint8_t> values;
    uint8_t minimum, maximum, middle;
};

// The middle rank lies above the median: zero-based position 2 of four, 3 of six and 5 of nine.
// The two cases of nine 0s and 255s pin the last one down: with four 255s they start at position
// 5, with three only at position 6.
const RankCase kRankCases[] = {
    {"corner 0 0 255 255", 2, 2, {0, 255, 0, 255}, 0, 255, 255},
    {"four distinct: the third smallest", 2, 2, {7, 3, 9, 5}, 3, 9, 7},
    {"top edge, three 0 and three 255", 2, 3, {0, 255, 0, 255, 0, 255}, 0, 255, 255},
    {"side edge, three 0 and three 255", 3, 2, {255, 255, 255, 0, 0, 0}, 0, 255, 255},
    {"four 255 among nine", 3, 3, {255, 0, 255, 0, 255, 0, 255, 0, 0}, 0, 255, 255},
    {"three 255 among nine", 3, 3, {0, 255, 0, 0, 255, 0, 0, 255, 0}, 0, 255, 0},
    {"10 to 90: the sixth smallest", 3, 3, {50, 20, 90, 10, 70, 30, 80, 60, 40}, 10, 90, 60},
};

// Copies four bytes whatever the pixel size, so that the byte after the three channels can be
// checked too. The buffer must therefore hold four bytes even for 3-byte pixels.
std::vector<uint8_t> written(const uint8_t* result) {
    return std::vector<uint8_t>(result, result + 4);
}

TEST(RankWindows, HandPickedWindows) {
    for (const RankCase& c : kRankCases) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            const WindowBytes w = windowOf(c.rows, c.columns, bytesPerPixel, c.values);
            const uint8_t* topLeft = w.bytes.data();
            const std::string what = std::string(c.what) + " at " + std::to_string(bytesPerPixel) + " bytes";
            // The position is zero-based, so 5 asks for the sixth smallest of nine.
            const int32_t k = middleRankPosition(c.rows * c.columns);
            uint8_t result[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
            // The fourth byte must still be kUnwritten at both pixel sizes: a routine writes its
            // three channels and nothing after them, even when pixels are 4 bytes wide.
            auto expectAll = [&](uint8_t value, const char* routine) {
                EXPECT_EQ(written(result), (std::vector<uint8_t>{value, value, value, kUnwritten}))
                    << routine << ": " << what;
            };
            windowMinimum(topLeft, c.rows, c.columns, bytesPerPixel, w.stride, result);
            expectAll(c.minimum, "windowMinimum");
            windowMaximum(topLeft, c.rows, c.columns, bytesPerPixel, w.stride, result);
            expectAll(c.maximum, "windowMaximum");
            windowRankPick(topLeft, c.rows, c.columns, k, bytesPerPixel, w.stride, result);
            expectAll(c.middle, "windowRankPick");
            windowMiddleByNetworks(topLeft, c.rows, c.columns, bytesPerPixel, w.stride, result);
            expectAll(c.middle, "windowMiddleByNetworks");
            // A run slides a window three columns wide, so a run of one pixel with kFullRows needs
            // exactly a 3x3 window. Its source pointer is the top left of the first window, not
            // the pixel at the centre.
            if (c.rows == 3 && c.columns == 3) {
                rankRunReference<kRankMinimum, kFullRows>(topLeft, 1, bytesPerPixel, w.stride, result);
                expectAll(c.minimum, "rankRunReference<kRankMinimum>");
                rankRunReference<kRankMaximum, kFullRows>(topLeft, 1, bytesPerPixel, w.stride, result);
                expectAll(c.maximum, "rankRunReference<kRankMaximum>");
                rankRunReference<kRankMiddle, kFullRows>(topLeft, 1, bytesPerPixel, w.stride, result);
                expectAll(c.middle, "rankRunReference<kRankMiddle>");
            }
        }
    }
}

// Every routine against a sorted copy of each channel's values, on random windows of
// every shape a pass hands over.
TEST(RankWindows, AgreeWithSortedValuesOnRandomWindows) {
    // The fixed seed gives the same windows in every run, so a failure can be repeated.
    std::mt19937 random(42);
    // Corners have 2x2 windows, the top and bottom edges two rows of three, the side edges three
    // rows of two, and the interior 3x3.
    const std::pair<int32_t, int32_t> shapes[] = {{2, 2}, {2, 3}, {3, 2}, {3, 3}};
    for (int trial = 0; trial < 500; ++trial) {
        for (auto [rows, columns] : shapes) {
            for (uint32_t bytesPerPixel : {3u, 4u}) {
                std::vector<uint8_t> values(rows * columns);
                // Few distinct values, so that ties are common.
                for (uint8_t& v : values) v = static_cast<uint8_t>(random() % 5 * 60);
                const WindowBytes w = windowOf(rows, columns, bytesPerPixel, values);
                // One sorted copy serves all three channels, as they hold the same values in
                // different orders.
                std::vector<uint8_t> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                const uint8_t* topLeft = w.bytes.data();
                uint8_t result[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
                const std::vector<uint8_t> minimum{sorted.front(), sorted.front(), sorted.front(), kUnwritten};
                const std::vector<uint8_t> maximum{sorted.back(), sorted.back(), sorted.back(), kUnwritten};
                windowMinimum(topLeft, rows, columns, bytesPerPixel, w.stride, result);
                ASSERT_EQ(written(result), minimum);
                windowMaximum(topLeft, rows, columns, bytesPerPixel, w.stride, result);
                ASSERT_EQ(written(result), maximum);
                // Every position is asked for, not just the middle one: k = 0 must agree with the
                // minimum and the last k with the maximum.
                for (int32_t k = 0; k < rows * columns; ++k) {
                    windowRankPick(topLeft, rows, columns, k, bytesPerPixel, w.stride, result);
                    ASSERT_EQ(written(result), (std::vector<uint8_t>{sorted[k], sorted[k], sorted[k], kUnwritten}));
                }
                const uint8_t middle = sorted[middleRankPosition(rows * columns)];
                windowMiddleByNetworks(topLeft, rows, columns, bytesPerPixel, w.stride, result);
                ASSERT_EQ(written(result), (std::vector<uint8_t>{middle, middle, middle, kUnwritten}));
                if (rows == 3 && columns == 3) {
                    rankRunReference<kRankMinimum, kFullRows>(topLeft, 1, bytesPerPixel, w.stride, result);
                    ASSERT_EQ(written(result), minimum);
                    rankRunReference<kRankMaximum, kFullRows>(topLeft, 1, bytesPerPixel, w.stride, result);
                    ASSERT_EQ(written(result), maximum);
                }
            }
        }
    }
}

TEST(RankWindows, SortBytesAscending) {
    // The empty case passes a count of 0 with a pointer that may be null, so the routine must not
    // touch the pointer then. Nine bytes are as many as a 3x3 window has per channel.
    const std::vector<uint8_t> cases[] = {
        {}, {7}, {2, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {3, 0, 3, 255, 0, 3}, {0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
    };
    // Taken by value because the routine sorts in place and the table is const.
    for (std::vector<uint8_t> bytes : cases) {
        std::vector<uint8_t> expected = bytes;
        std::sort(expected.begin(), expected.end());
        sortBytesAscending(static_cast<int32_t>(bytes.size()), bytes.data());
        EXPECT_EQ(bytes, expected);
    }
}

// ---- RankOrderFilter through the host

class RankOrderTest : public SieveworkLayoutTest {};

TEST_P(RankOrderTest, TwoByTwoPictureIsOneWindow) {
    const Handle picture = random(2, 2, 17);
    // Each channel is collected and sorted by itself, since a result pixel may take its three
    // channels from three different source pixels.
    std::vector<uint8_t> channel[3];
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        const Colour c = colourAt(picture, x, y);
        for (int k = 0; k < 3; ++k) channel[k].push_back(c[k]);
    }
    for (auto& values : channel) std::sort(values.begin(), values.end());
    // Method 0 is the minimum, 1 the maximum and 2 the middle rank, which for four values is
    // position 2, the third smallest. Every window clips to the whole picture, so all four result
    // pixels are equal.
    const struct {
        int32_t method;
        size_t position;  // in the sorted four values
    } methods[] = {{0, 0}, {1, 3}, {2, 2}};
    for (const auto& m : methods) {
        const Handle result = rankOrder(picture, m.method);
        const Colour expected{channel[0][m.position], channel[1][m.position], channel[2][m.position]};
        for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            EXPECT_EQ(colourAt(result, x, y), expected) << "method " << m.method << " at " << x << "," << y;
        }
    }
}

TEST_P(RankOrderTest, SingleBrightPixel) {
    const Handle picture =
        painted(9, 7, [](int32_t x, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = (x == 4 && y == 3) ? 255 : 0; });
    // The pixel lies far enough inside that each window holding it is a full 3x3. It sorts to
    // position 8 there, while the minimum reads position 0 and the middle rank position 5, so both
    // stay black. The maximum spreads it over columns 3 to 5 and rows 2 to 4.
    const Handle minimum = rankOrder(picture, 0);
    const Handle maximum = rankOrder(picture, 1);
    const Handle middle = rankOrder(picture, 2);
    const Colour black{0, 0, 0};
    const Colour white{255, 255, 255};
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            const bool inBlock = std::abs(x - 4) <= 1 && std::abs(y - 3) <= 1;
            EXPECT_EQ(colourAt(minimum, x, y), black) << x << "," << y;
            EXPECT_EQ(colourAt(maximum, x, y), inBlock ? white : black) << x << "," << y;
            EXPECT_EQ(colourAt(middle, x, y), black) << x << "," << y;
        }
    }
}

TEST_P(RankOrderTest, UniformPictureStaysUniform) {
    const Handle picture = uniform(13, 6, {10, 130, 250, 77});
    for (int32_t method : {0, 1, 2}) {
        EXPECT_EQ(countDifferentPixels(rankOrder(picture, method), picture, 3), 0) << method;
    }
}

TEST_P(RankOrderTest, MinimumTakesEachChannelFromItsOwnPixel) {
    // The two zeros sit in opposite corners and in different channels. The expected {0, 200, 0} is
    // a colour no source pixel has, so choosing one whole pixel, by brightness for example, would
    // fail.
    const Handle picture = painted(3, 3, [](int32_t x, int32_t y, uint8_t* p) {
        p[0] = p[1] = p[2] = 200;
        if (x == 0 && y == 0) p[0] = 0;
        if (x == 2 && y == 2) p[2] = 0;
    });
    EXPECT_EQ(colourAt(rankOrder(picture, 0), 1, 1), (Colour{0, 200, 0}));
}

// Pixels from a seeded hash of (x, y), with the last row or column drawn from another seed.
Handle hashedPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, bool otherLastRow,
                     bool otherLastColumn) {
    // Each pixel seeds its own generator from its position, so two pictures agree wherever neither
    // flag applies, whatever order the pixels are painted in. Adding 500 gives a seed that no
    // other pixel uses as long as the width stays at 500 or less.
    return makePicture(width, height, depth, storage, [=](int32_t x, int32_t y, uint8_t* p) {
        const bool other = (otherLastRow && y == height - 1) || (otherLastColumn && x == width - 1);
        std::mt19937 random(static_cast<uint32_t>(y * 1000 + x + (other ? 500 : 0)));
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(random());
    });
}

TEST_P(RankOrderTest, LastRowAndColumnReachOnlyTheirNeighbours) {
    const int32_t w = 11, h = 9;
    const Handle base = hashedPicture(w, h, depth(), storage(), false, false);
    const Handle lastRow = hashedPicture(w, h, depth(), storage(), true, false);
    const Handle lastColumn = hashedPicture(w, h, depth(), storage(), false, true);
    for (int32_t method : {0, 1, 2}) {
        const Handle expected = rankOrder(base, method);
        const Handle byRow = rankOrder(lastRow, method);
        const Handle byColumn = rankOrder(lastColumn, method);
        // w and h are constants known at compile time, which these array bounds need.
        int rowsChanged[h] = {};
        int columnsChanged[w] = {};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                rowsChanged[y] += colourAt(byRow, x, y) != colourAt(expected, x, y);
                columnsChanged[x] += colourAt(byColumn, x, y) != colourAt(expected, x, y);
            }
        }
        // With h = 9 the changed row is 8, and only windows centred on rows 7 and 8 reach it, so
        // rows 0 to 6 must stay equal. Columns work the same way: 9 and 10 may change, 0 to 8 may
        // not.
        for (int32_t y = 0; y < h - 2; ++y) EXPECT_EQ(rowsChanged[y], 0) << "method " << method << " row " << y;
        // More than zero is all that can be asked, since a rank often stays the same when one of
        // its values changes. Without these checks a filter that ignored the last row or column
        // would pass.
        EXPECT_GT(rowsChanged[h - 2], 0) << method;
        EXPECT_GT(rowsChanged[h - 1], 0) << method;
        for (int32_t x = 0; x < w - 2; ++x) EXPECT_EQ(columnsChanged[x], 0) << "method " << method << " col " << x;
        EXPECT_GT(columnsChanged[w - 2], 0) << method;
        EXPECT_GT(columnsChanged[w - 1], 0) << method;
    }
}

TEST_P(RankOrderTest, OtherMethodsWriteNothingAndLeaveTheMaskAlone) {
    const Handle picture = random(9, 6, 3);
    const Handle mask = makeUniformPicture(9, 6, otherDepth(), storage(), {255, 255, 255});
    for (int32_t method : {3, -1, INT_MIN, INT_MAX}) {
        // Drops the events of creating the mask and of earlier methods, so that the loop below
        // sees this call alone.
        host().clearEvents();
        const Handle object = progressObject();
        const Handle result = rankOrder(picture, method, mask, object);
        // An unknown method is no failure: the caller still gets a new picture, with nothing
        // painted into it, and the one closing progress report of height 6.
        ASSERT_NE(result, 0u) << method;
        EXPECT_TRUE(untouchedNewPicture(result)) << method;
        EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{6, 6}})) << method;
        for (const auto& event : host().events()) {
            // Fails on any entry point whose first argument is the mask. OnProgress is exempt, so
            // a first argument there that equals the mask's handle doesn't count.
            EXPECT_FALSE(!event.arguments.empty() && event.arguments[0] == mask && event.entryPoint != "OnProgress")
                << event.entryPoint << " with the mask, method " << method;
        }
    }
}

TEST_P(RankOrderTest, ReportsInteriorRowsOnly) {
    // Rows that are multiples of 20 report, then the full height closes. Row 0 and the last row
    // belong to the border and stay silent, so height 41 gives no report for row 40, and height 2,
    // which has no interior, gives only the closing one.
    const struct {
        int32_t height;
        ProgressCalls expected;
    } cases[] = {
        {45, {{20, 45}, {40, 45}, {45, 45}}},
        {41, {{20, 41}, {41, 41}}},  // row 40 is the last row
        {2, {{2, 2}}},
    };
    for (const auto& c : cases) {
        const Handle object = progressObject();
        ASSERT_NE(rankOrder(random(3, c.height, 1), 2, 0, object), 0u);
        EXPECT_EQ(host().progressCalls(object), c.expected) << c.height;
    }
}

TEST_P(RankOrderTest, MaskBlendsEachFilteredPixelWithTheSource) {
    const Handle picture = random(14, 9, 21);
    const Handle white = makeUniformPicture(16, 10, otherDepth(), storage(), {255, 255, 255, 0});
    const Handle black = makeUniformPicture(14, 9, otherDepth(), storage(), {0, 0, 0, 255});
    // Only channel 2 has a weight here, and a tiny one, which shows that every channel is blended
    // by its own mask byte.
    const Handle lowRed = makeUniformPicture(14, 9, otherDepth(), storage(), {0, 0, 1, 0});
    for (int32_t method : {0, 1, 2}) {
        const Handle filtered = rankOrder(picture, method);
        const Handle underWhiteMask = rankOrder(picture, method, white);
        const Handle underLowRed = rankOrder(picture, method, lowRed);
        // A pixel that is black in the mask skips the blend altogether. Blending with weight 0
        // would still lose a little, taking 200 to (255 * 200) >> 8 = 199, and the hashes would
        // differ.
        EXPECT_EQ(pictureHash(rankOrder(picture, method, black)), pictureHash(filtered)) << method;
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 14; ++x) {
                const Colour s = colourAt(picture, x, y);
                const Colour f = colourAt(filtered, x, y);
                // Under white the filtered value drops out, so the expected colour is built from
                // the source alone and is the same for all three methods.
                const Colour whiteBlend{underWhite(s[0]), underWhite(s[1]), underWhite(s[2])};
                EXPECT_EQ(colourAt(underWhiteMask, x, y), whiteBlend) << method << " at " << x << "," << y;
                // One nonzero mask byte is enough for the whole pixel to be blended, so channels 0
                // and 1 lose a little although their own weight is 0. In channel 2 a source of 100
                // and a filtered 200 give (100 + 254 * 200) >> 8 = 198.
                const Colour lowRedBlend{underWhite(f[0]), underWhite(f[1]),
                                         static_cast<uint8_t>((s[2] + 254 * f[2]) >> 8)};
                EXPECT_EQ(colourAt(underLowRed, x, y), lowRedBlend) << method << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(RankOrderTest, GoldenPictures) {
    // Picture and mask come from fixed seeds and sizes, and changing any of these calls for new
    // hashes.
    const Handle picture = random(37, 23, 2024);
    const Handle mask = makeRandomPicture(40, 25, otherDepth(), storage(), 77);
    // No floating point: one value per depth holds in every build.
    const uint64_t expected[2][3][2] = {
        // 24 bits: unmasked, masked for methods 0, 1, 2
        {{15998897362961760899ull, 11881723732014211472ull},
         {16184085186883719165ull, 11784056113456241294ull},
         {5901807481371753402ull, 9623784700576569706ull}},
        // 32 bits
        {{212519361633224662ull, 17092209906438335829ull},
         {8928338665761594490ull, 4641518990474666468ull},
         {4461761687097375588ull, 1768838003494807897ull}},
    };
    // The comparison serves as the index: false, or 0, picks the 24-bit table and true, or 1, the
    // 32-bit one.
    const auto& byMethod = expected[depth() == 32];
    for (int32_t method : {0, 1, 2}) {
        EXPECT_EQ(pictureHash(rankOrder(picture, method)), byMethod[method][0]) << method;
        EXPECT_EQ(pictureHash(rankOrder(picture, method, mask)), byMethod[method][1]) << method;
    }
}

// Runs each TEST_P once per layout, which supplies depth() and storage(). The RankWindows tests
// take no layout and loop over both pixel sizes themselves. Names from layoutName must be unique
// and of letters, digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(AllLayouts, RankOrderTest, ::testing::ValuesIn(allLayouts()),
                         [](const auto& test) { return layoutName(test.param); });

}  // namespace
