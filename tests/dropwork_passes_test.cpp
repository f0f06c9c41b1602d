// The WaterDrops passes called directly: the generator, placement, one drop's lens,
// shading and blur, and the drop loop with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "dropwork/water_drops.h"
#include "tests/support/exact_rows.h"
#include "tests/support/test_drop_map.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Every byte of every pixel from a seeded generator; the padding stays unwritten.
void randomisePixels(ExactRows& rows, uint32_t seed) {
    std::mt19937 random(seed);
    rows.paint([&](int32_t, int32_t, uint8_t* p) {
        for (uint32_t k = 0; k < rows.bytesPerPixel; ++k) p[k] = static_cast<uint8_t>(random());
    });
}

// Source, result and occupancy map of one picture.
struct Pictures {
    Pictures(int32_t width, int32_t height, uint32_t bytesPerPixel = 3, uint32_t padding = 1)
        : source(width, height, bytesPerPixel, padding),
          result(width, height, bytesPerPixel, padding),
          dropMap(width, height) {}

    PassRows rows() { return passRows(source, result); }
    bool render(int32_t largestDropSize, int32_t density, uint32_t seed, const Progress& progress = {nullptr, 0},
                int32_t total = 0) {
        return renderDrops(rows(), largestDropSize, density, progress, total, seed);
    }

    ExactRows source;
    ExactRows result;
    TestDropMap dropMap;
};

// The reference draws without tables.
LensTables unusedTables{nullptr, {}, nullptr, 0};

Drop dropOfSize(int32_t size, int32_t x, int32_t y) {
    return {size, size / 2, x, y};
}

// Progress reports of the pass, recorded without a host.
ProgressCalls recordedProgress;
void recordProgress(HostHandle, int32_t value, int32_t total) {
    recordedProgress.emplace_back(value, total);
}
Progress recordingProgress() {
    recordedProgress.clear();
    return {recordProgress, 1};
}

// ---- the generator and placement

TEST(DropRandom, FifteenBitOutputsOfTheStateSequence) {
    // From state 1: 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41; then states
    // 3357800067 and 415139642 give 18467 and 6334.
    seedDropRandom(1);
    EXPECT_EQ(nextDropRandom(), 41);
    EXPECT_EQ(nextDropRandom(), 18467);
    EXPECT_EQ(nextDropRandom(), 6334);
    // State 0 gives 2531011 >> 16.
    seedDropRandom(0);
    EXPECT_EQ(nextDropRandom(), 38);
}

TEST(DropRandom, EachThreadKeepsItsOwnState) {
    seedDropRandom(1);
    EXPECT_EQ(nextDropRandom(), 41);
    std::thread other([] {
        seedDropRandom(7);
        for (int i = 0; i < 100; ++i) nextDropRandom();
    });
    other.join();
    EXPECT_EQ(nextDropRandom(), 18467);
}

TEST(DropRandom, ScaledDrawsStayBelowNAlsoBeyondSixteenBitSizes) {
    const struct {
        int32_t output, n, expected;
    } cases[] = {
        // clang-format off
        {0, 100, 0},
        {16384, 100, 50},
        {32767, 100, 99},
        {32767, 0, 0},
        {32767, 65538, 65535},  // the largest n whose product fits 32 bits
        {32767, 65539, 65536},  // 2147516413 / 32768
        {32767, 70000, 69997},
        {32767, 2147483646, 2147418110},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(scaleDraw(c.output, c.n), c.expected) << c.output << " * " << c.n;
}

TEST(DropMap, ABoxHoldsADrawnPixelExactlyWhenItCoversIt) {
    // Drawn pixels at both ends of words and inside them; boxes of every extent on the
    // rows around them.
    const int32_t width = 97, height = 3;
    for (int32_t drawnX : {0, 1, 31, 32, 33, 63, 64, 95, 96}) {
        TestDropMap map(width, height);
        map.mark(drawnX, 1);
        ASSERT_EQ(map.markedPixels(), 1);
        for (int32_t left = 0; left < width; ++left) {
            for (int32_t right = left; right < width; ++right) {
                const bool covers = left <= drawnX && drawnX <= right;
                ASSERT_EQ(anyDrawnIn(map.map(), left, 0, right, 2), covers) << drawnX << ": " << left << ".." << right;
                ASSERT_EQ(anyDrawnIn(map.map(), left, 1, right, 1), covers) << drawnX << ": " << left << ".." << right;
                ASSERT_FALSE(anyDrawnIn(map.map(), left, 2, right, 2)) << drawnX << ": " << left << ".." << right;
            }
        }
    }
}

TEST(DropMap, ARowSpanMarksExactlyItsPixels) {
    const int32_t width = 97;
    for (int32_t left = 0; left < width; ++left) {
        for (int32_t right = left; right < width; ++right) {
            TestDropMap map(width, 2);
            markDrawnRow(map.map(), 1, left, right);
            ASSERT_EQ(map.markedPixels(), right - left + 1) << left << ".." << right;
            ASSERT_TRUE(map.at(left, 1) && map.at(right, 1)) << left << ".." << right;
        }
    }
}

TEST(PlaceDrop, CentresCoverEveryColumnAndRowButTheLast) {
    const struct { int32_t width, height; } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 4}, {2, 2}};
    for (const auto& size : sizes) {
        const TestDropMap freeMap(size.width, size.height);
        const int32_t lastX = std::max(size.width - 2, 0);
        const int32_t lastY = std::max(size.height - 2, 0);
        std::vector<int> columns(lastX + 1), rows(lastY + 1);
        seedDropRandom(5);
        for (int i = 0; i < 500; ++i) {
            const DropPlace place = placeDrop(3, freeMap.map());
            ASSERT_EQ(place.attempts, 1);
            ASSERT_TRUE(place.x >= 0 && place.x <= lastX && place.y >= 0 && place.y <= lastY)
                << size.width << "x" << size.height << ": " << place.x << "," << place.y;
            ++columns[place.x];
            ++rows[place.y];
        }
        EXPECT_EQ(std::count(columns.begin(), columns.end(), 0), 0) << size.width << "x" << size.height;
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), 0) << size.width << "x" << size.height;
    }
}

TEST(PlaceDrop, CentresReachBeyondSixteenBitsOnAVeryWidePicture) {
    const int32_t width = 70001;
    const TestDropMap freeMap(width, 2);
    seedDropRandom(9);
    int32_t farthest = 0;
    for (int i = 0; i < 200; ++i) {
        const DropPlace place = placeDrop(0, freeMap.map());
        ASSERT_TRUE(place.x >= 0 && place.x <= width - 2) << place.x;
        farthest = std::max(farthest, place.x);
    }
    EXPECT_GT(farthest, 65536);
}

TEST(PlaceDrop, TakesTheFirstCentreWhoseSquareHoldsNoDrawnPixel) {
    const int32_t width = 9, height = 7;
    std::mt19937 random(3);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        TestDropMap map(width, height);
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = 0; column < width; ++column) {
                if (random() % 4 == 0) map.mark(column, row);
            }
        }
        const int32_t radius = static_cast<int32_t>(seed % 3);
        auto squareIsFree = [&](int32_t x, int32_t y) {
            for (int32_t row = 0; row < height; ++row) {
                for (int32_t column = 0; column < width; ++column) {
                    const bool inSquare = std::abs(column - x) <= radius && std::abs(row - y) <= radius;
                    if (inSquare && map.at(column, row)) return false;
                }
            }
            return true;
        };
        // The candidates the generator offers, in order, and the first free one.
        seedDropRandom(seed);
        int32_t expectedAttempts = kPlacementAttempts;
        for (int32_t attempt = 1; attempt <= kPlacementAttempts; ++attempt) {
            const int32_t x = scaledDropRandom(width - 1);
            const int32_t y = scaledDropRandom(height - 1);
            if (squareIsFree(x, y)) {
                expectedAttempts = attempt;
                break;
            }
        }
        seedDropRandom(seed);
        const DropPlace place = placeDrop(radius, map.map());
        EXPECT_EQ(place.attempts, expectedAttempts) << seed;
        if (place.attempts < kPlacementAttempts) {
            EXPECT_TRUE(squareIsFree(place.x, place.y)) << seed;
        }
    }
}

TEST(PlaceDrop, AFullMapTakesEveryAttempt) {
    TestDropMap full(6, 5);
    for (int32_t row = 0; row < 5; ++row) {
        for (int32_t column = 0; column < 6; ++column) full.mark(column, row);
    }
    seedDropRandom(2);
    EXPECT_EQ(placeDrop(0, full.map()).attempts, kPlacementAttempts);
}

// ---- one drop

TEST(DropShading, DarkenAndBrightenClampAtTheEnds) {
    uint8_t dark[4] = {50, 100, 200, 9};
    darkenPixel(dark, 80);
    EXPECT_EQ(std::vector<uint8_t>(dark, dark + 4), (std::vector<uint8_t>{0, 20, 120, 9}));
    uint8_t light[4] = {200, 195, 10, 9};
    brightenPixel(light, 60);
    EXPECT_EQ(std::vector<uint8_t>(light, light + 4), (std::vector<uint8_t>{255, 255, 70, 9}));
}

TEST(DropShading, BandByDistanceThenFirstAngleRange) {
    const struct {
        double distance;
        float angle;
        int32_t change;  // on a grey of 100
    } cases[] = {
        {9.5, -1.0f, -80}, {9.0, 0.0f, -80},  {9.0, -2.25f, -40}, {9.0, 0.25f, -40}, {9.0, 0.26f, 0},
        {9.0, -2.5f, 0},   {8.5, -1.0f, -40}, {8.5, -0.75f, -40}, {8.5, 0.0f, -30},  {8.5, -2.0f, -30},
        {8.5, -1.5f, -30}, {7.5, -1.0f, -20}, {7.5, -0.05f, 0},   {7.5, 2.0f, 60},   {6.5, -1.0f, -20},
        {6.5, -0.1f, 20},  {6.5, -2.1f, 20},  {5.5, -0.3f, 30},   {5.5, -1.8f, 30},  {5.5, -1.0f, 0},
        {4.5, -1.0f, 40},  {3.5, -2.0f, 30},  {2.5, -1.0f, 20},   {2.0, -1.0f, 20},  {1.99, -1.0f, 0},
        {9.9, 3.0f, 0},    {0.0, 0.0f, 0},
    };
    for (const auto& c : cases) {
        uint8_t pixel[4] = {100, 100, 100, 7};
        shadeDropPixel(pixel, c.distance, c.angle, 10);
        const uint8_t expected = static_cast<uint8_t>(100 + c.change);
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{expected, expected, expected, 7}))
            << "D " << c.distance << ", angle " << c.angle;
    }
}

// Bytes 0 and 1 show the source column and row a result pixel was sampled from.
void paintPositions(ExactRows& rows) {
    rows.paint([](int32_t x, int32_t y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x + 100);
        p[1] = static_cast<uint8_t>(y + 100);
        p[2] = 200;
    });
}

TEST(RefractDrop, SizeTwentyDropSamplesTowardsItsCentreAndShadesItsRim) {
    Pictures pictures(100, 80);
    paintPositions(pictures.source);
    refractDrop(dropOfSize(20, 50, 40), pictures.rows(), pictures.dropMap.map(), unusedTables);

    // (3, 4): D 5, angle 0.9273, D' = (5^0.5 - 1) / 0.4 = 3.0902: source (51, 42), not shaded.
    EXPECT_EQ(pictures.result.colourAt(53, 44), (std::vector<uint8_t>{151, 142, 200}));
    EXPECT_TRUE(pictures.dropMap.at(53, 44));
    // (0, -9): D 9 = 0.9 r, angle -pi/2, D' = (5^0.9 - 1) / 0.4 = 8.14: source (50, 32), darkened by 80.
    EXPECT_EQ(pictures.result.colourAt(50, 31), (std::vector<uint8_t>{70, 52, 120}));

    // Exactly the disc D <= 10 within offsets -10 .. 9 is written and marked.
    for (int32_t y = 0; y < 80; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            const int32_t dx = x - 50, dy = y - 40;
            const bool disc = dx >= -10 && dx <= 9 && dy >= -10 && dy <= 9 && dx * dx + dy * dy <= 100;
            ASSERT_EQ(pictures.dropMap.at(x, y), disc) << x << "," << y;
            ASSERT_EQ(pictures.result.colourAt(x, y) != std::vector<uint8_t>(3, kUnwrittenByte), disc) << x << "," << y;
        }
    }
    EXPECT_TRUE(paddingUnwritten(pictures.result));
}

TEST(RefractDrop, TheAngleIsRoundedToSinglePrecision) {
    // Size 4 at (5, 5), offset (0, -2): D' is 2, and the sine of -pi/2 in single precision
    // is a little above -1, so the sample truncates to row 4, not row 3; darkened by 80.
    // Offset (-2, 0): pi in single precision lies above pi, so the cosine is a little
    // above -1 and the sample is column 4; no range holds that angle.
    Pictures pictures(10, 10);
    paintPositions(pictures.source);
    refractDrop(dropOfSize(4, 5, 5), pictures.rows(), pictures.dropMap.map(), unusedTables);
    EXPECT_EQ(pictures.result.colourAt(5, 3), (std::vector<uint8_t>{25, 24, 120}));
    EXPECT_EQ(pictures.result.colourAt(3, 5), (std::vector<uint8_t>{104, 105, 200}));
}

TEST(RefractDrop, SizeOneDrawsAndMarksNothingAndBlurAveragesItsCentre) {
    Pictures pictures(4, 3);
    // Bytes 0 to 2 of pixel (x, y): 10 * (x + 4 * y), and twice and three times that.
    pictures.result.paint([](int32_t x, int32_t y, uint8_t* p) {
        const int value = 10 * (x + 4 * y);
        p[0] = static_cast<uint8_t>(value / 10);
        p[1] = static_cast<uint8_t>(value / 5);
        p[2] = static_cast<uint8_t>(value / 2);
    });
    const std::vector<uint8_t> before = pictures.result.bytes;
    refractDrop(dropOfSize(1, 1, 1), pictures.rows(), pictures.dropMap.map(), unusedTables);
    EXPECT_EQ(pictures.result.bytes, before);
    EXPECT_EQ(pictures.dropMap.markedPixels(), 0);

    // Centre (1, 1): indices 0 to 2, 4 to 6 and 8 to 10 sum to 45 over 9.
    blurDrop(dropOfSize(1, 1, 1), pictures.rows());
    EXPECT_EQ(pictures.result.colourAt(1, 1), (std::vector<uint8_t>{5, 10, 25}));
    // Only the centre changes.
    pictures.result.pixel(1, 1)[0] = before[pictures.result.stride + 3];
    pictures.result.pixel(1, 1)[1] = before[pictures.result.stride + 4];
    pictures.result.pixel(1, 1)[2] = before[pictures.result.stride + 5];
    EXPECT_EQ(pictures.result.bytes, before);

    // In the corner (3, 2) the box holds the four pixels 6, 7, 10, 11 only: 34 / 4.
    blurDrop(dropOfSize(0, 3, 2), pictures.rows());
    EXPECT_EQ(pictures.result.colourAt(3, 2), (std::vector<uint8_t>{8, 17, 42}));
}

TEST(BlurDrop, BoxesAndOffsetsFollowTheDropSize) {
    // One bright pixel on black: only boxes reaching it turn non-zero. The first pixel in
    // scan order whose box reaches it sees nothing else: 255 over the box's pixel count.
    const struct {
        int32_t size;
        int32_t brightDx, brightDy;    // where the bright pixel lies, from the centre
        int32_t reachedDx, reachedDy;  // the first pixel whose box holds it
        uint8_t average;
    } cases[] = {
        {20, -12, 0, -11, 0, 255 / 9},    // 3 x 3 boxes from offset -11; (-11, +-1) lie beyond 1.1 r
        {99, -57, 0, -53, -4, 255 / 81},  // 9 x 9 boxes from offset -53
        {99, 57, 0, 53, -4, 255 / 81},    // and up to offset 53
    };
    for (const auto& c : cases) {
        Pictures pictures(130, 130);
        pictures.result.paint([](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0; });
        pictures.result.pixel(65 + c.brightDx, 65 + c.brightDy)[0] = 255;
        blurDrop(dropOfSize(c.size, 65, 65), pictures.rows());
        EXPECT_EQ(pictures.result.pixel(65 + c.reachedDx, 65 + c.reachedDy)[0], c.average) << c.size;
        EXPECT_EQ(pictures.result.pixel(65 + c.brightDx, 65 + c.brightDy)[0], 255) << c.size << ": not blurred";
    }
    // A size-20 drop ends at offset 10: a bright pixel at offset 11 keeps its value.
    Pictures pictures(40, 40);
    pictures.result.paint([](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0; });
    pictures.result.pixel(31, 20)[0] = 255;
    pictures.result.pixel(20, 31)[0] = 255;
    blurDrop(dropOfSize(20, 20, 20), pictures.rows());
    EXPECT_EQ(pictures.result.pixel(31, 20)[0], 255);
    EXPECT_EQ(pictures.result.pixel(20, 31)[0], 255);
    EXPECT_NE(pictures.result.pixel(30, 20)[0], 0);
}

TEST(DropEdges, DropsAtEveryPositionStayInsideThePicturesAndTheMap) {
    const struct { int32_t width, height; } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {2, 3}};
    for (const auto& size : sizes) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            for (int32_t dropSize : {2, 3, 20, 21, 99}) {
                Pictures pictures(size.width, size.height, bytesPerPixel, 3);
                randomisePixels(pictures.source, static_cast<uint32_t>(dropSize));
                for (int32_t y = 0; y < size.height; ++y) {
                    for (int32_t x = 0; x < size.width; ++x) {
                        const Drop drop = dropOfSize(dropSize, x, y);
                        refractDrop(drop, pictures.rows(), pictures.dropMap.map(), unusedTables);
                        blurDrop(drop, pictures.rows());
                    }
                }
                EXPECT_TRUE(paddingUnwritten(pictures.result) && paddingUnwritten(pictures.source))
                    << size.width << "x" << size.height << ", " << bytesPerPixel << " bytes, size " << dropSize;
                EXPECT_EQ(pictures.dropMap.markedPixels(), size.width * size.height) << "every pixel lies in some disc";
            }
        }
    }
}

// ---- the drop loop

TEST(RenderDrops, CopiesBytesZeroToTwoAndLeavesTheFourth) {
    Pictures pictures(23, 11, 4);
    randomisePixels(pictures.source, 1);
    // Sizes 0 and 1 only: the lens draws nothing, and the blur touches only each centre.
    ASSERT_TRUE(pictures.render(2, 5, 77));
    int changed = 0;
    for (int32_t y = 0; y < 11; ++y) {
        for (int32_t x = 0; x < 23; ++x) {
            EXPECT_EQ(pictures.result.pixel(x, y)[3], kUnwrittenByte);
            changed += pictures.result.colourAt(x, y) != pictures.source.colourAt(x, y);
        }
    }
    EXPECT_LE(changed, 5);
    EXPECT_TRUE(paddingUnwritten(pictures.result));
}

TEST(RenderDrops, PicturesOnePixelWideOrHighFillUpAndStayInside) {
    const struct { int32_t width, height; } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {1, 300}, {300, 1}};
    for (const auto& size : sizes) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            Pictures pictures(size.width, size.height, bytesPerPixel, 2);
            randomisePixels(pictures.source, 8);
            EXPECT_TRUE(pictures.render(100, 1000, 5, recordingProgress(), 1000 + size.height));
            EXPECT_TRUE(paddingUnwritten(pictures.result)) << size.width << "x" << size.height;
            EXPECT_LT(recordedProgress.size(), 51u) << size.width << "x" << size.height << ": the loop ends early";
        }
    }
}

TEST(RenderDrops, MapThatCannotBeHadWritesAndReportsNothing) {
    const struct {
        int32_t width, height;
    } geometries[] = {{65536, 65536}, {65537, 65536}, {2147483647, 2147483647}, {2147483647, 3}};
    for (const auto& geometry : geometries) {
        uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t result[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        const Progress progress = recordingProgress();
        const PassRows rows{geometry.width, geometry.height, {source, 4, 4}, {result, 4, 4}, {nullptr, 0, 0}};
        EXPECT_FALSE(renderDrops(rows, 50, 10, progress, 99, 1)) << geometry.width << "x" << geometry.height;
        EXPECT_EQ(std::vector<uint8_t>(result, result + 8), std::vector<uint8_t>(8, 9));
        EXPECT_TRUE(recordedProgress.empty());
    }
}

// Seed 20240601, a 64 x 48 picture and largest size 16. The first outputs 4268, 22455
// and 11824 give size 4268 * 16 / 32768 = 2 at (22455 * 63 / 32768, 11824 * 47 / 32768).
// The eleventh drop takes three attempts.
const Drop kPinnedLayout[] = {
    {2, 1, 43, 16}, {8, 4, 16, 15}, {15, 7, 31, 27}, {10, 5, 25, 9}, {6, 3, 22, 43},  {4, 2, 62, 10},
    {10, 5, 59, 1}, {4, 2, 2, 11},  {13, 6, 0, 32},  {7, 3, 35, 0},  {15, 7, 52, 15}, {6, 3, 19, 22},
};

TEST(RenderDrops, FixedSeedGivesAFixedLayout) {
    Pictures drawn(64, 48);
    randomisePixels(drawn.source, 4);
    ASSERT_TRUE(drawn.render(16, static_cast<int32_t>(std::size(kPinnedLayout)), 20240601));

    Pictures expected(64, 48);
    expected.source.bytes = drawn.source.bytes;
    expected.result.bytes = drawn.source.bytes;
    for (const Drop& drop : kPinnedLayout) {
        refractDrop(drop, expected.rows(), expected.dropMap.map(), unusedTables);
        blurDrop(drop, expected.rows());
    }
    EXPECT_EQ(drawn.result.bytes, expected.result.bytes);
}

TEST(RenderDrops, ReportsTheCopyThenEveryTwentiethDrop) {
    Pictures pictures(200, 100);
    ASSERT_TRUE(pictures.render(8, 45, 3, recordingProgress(), 345));
    EXPECT_EQ(recordedProgress, (ProgressCalls{{100, 345}, {100, 345}, {120, 345}, {140, 345}}));
}

TEST(RenderDrops, AFullPictureEndsTheLoopEarly) {
    // Seed 11 leaves no room for a drop between drops 20 and 39.
    Pictures pictures(80, 80);
    randomisePixels(pictures.source, 6);
    ASSERT_TRUE(pictures.render(20, 1000, 11, recordingProgress(), 1080));
    EXPECT_EQ(recordedProgress, (ProgressCalls{{80, 1080}, {80, 1080}, {100, 1080}}));
}

TEST(RenderDrops, GoldenPictures) {
    // One hash for every build: exp, log, sin, cos and atan2 are correctly rounded.
    const uint64_t expected[] = {15692992915803014443ull, 8073693449006584337ull};
    const uint32_t depths[] = {3, 4};
    for (int i = 0; i < 2; ++i) {
        Pictures pictures(97, 61, depths[i], 2);
        randomisePixels(pictures.source, 2024);
        ASSERT_TRUE(pictures.render(60, 40, 123456789));
        const std::vector<uint8_t>& bytes = pictures.result.bytes;
        EXPECT_EQ(foldHash(kHashBasis, bytes.data(), bytes.size()), expected[i]) << depths[i] << " bytes per pixel";
    }
}

}  // namespace
