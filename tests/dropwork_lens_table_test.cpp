// The lens drawn from per-size tables against the reference lens, byte for byte: every
// drop size, drops cut by every edge, tables reused across the drops of one call.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dropwork/water_drops.h"
#include "tests/support/exact_rows.h"
#include "tests/support/test_drop_map.h"

namespace {

using namespace testing_support;

// Source, result and occupancy map of one picture, every byte random, padding too.
struct Canvas {
    Canvas(int32_t width, int32_t height, uint32_t bytesPerPixel, uint32_t seed)
        : source(width, height, bytesPerPixel, 1 + seed % 3),
          result(width, height, bytesPerPixel, 2),
          dropMap(width, height) {
        std::mt19937 random(seed);
        source.randomise(random);
        result.randomise(random);
    }
    PassRows rows() { return passRows(source, result); }

    ExactRows source;
    ExactRows result;
    TestDropMap dropMap;
};

std::string canvasName(const Canvas& canvas) {
    return std::to_string(canvas.source.width) + "x" + std::to_string(canvas.source.height) + "x" +
           std::to_string(canvas.source.bytesPerPixel * 8);
}

// Draws the drops by the reference on one copy of the canvas and from one call's tables
// on another, and compares results and maps.
void expectLensesEqual(const Canvas& canvas, const std::vector<Drop>& drops, int32_t largestDropSize) {
    Canvas reference = canvas;
    Canvas tabled = canvas;
    LensTables unused{nullptr, {}, nullptr, 0};
    LensTables tables;
    ASSERT_TRUE(allocateLensTables(largestDropSize, &tables)) << "tables of " << largestDropSize;
    for (const Drop& drop : drops) {
        refractDrop(drop, reference.rows(), reference.dropMap.map(), unused);
        refractDropFromTable(drop, tabled.rows(), tabled.dropMap.map(), tables);
    }
    freeLensTables(&tables);
    EXPECT_EQ(firstDifference(reference.result, tabled.result), "") << canvasName(canvas);
    EXPECT_EQ(reference.dropMap.words, tabled.dropMap.words) << canvasName(canvas);
}

class LensTableTest : public ::testing::TestWithParam<uint32_t> {
protected:
    uint32_t bytesPerPixel() const { return GetParam() / 8; }
};

TEST_P(LensTableTest, EverySizeWholeAndCutByEachEdge) {
    for (int32_t size = 0; size < kBiggestLargestDropSize; ++size) {
        Canvas canvas(2 * size + 7, 2 * size + 5, bytesPerPixel(), static_cast<uint32_t>(size));
        const int32_t right = canvas.source.width - 1, bottom = canvas.source.height - 1;
        const int32_t midX = right / 2, midY = bottom / 2;
        // One drop per canvas copy, so that every drop is compared on its own.
        const int32_t radius = size / 2;
        // In the middle, cut by each edge, and just inside and just beyond a disc's reach
        // of the edges.
        for (const Drop& drop :
             {Drop{size, radius, midX, midY}, Drop{size, radius, 0, midY}, Drop{size, radius, right, midY},
              Drop{size, radius, midX, 0}, Drop{size, radius, midX, bottom}, Drop{size, radius, 1, bottom - 1},
              Drop{size, radius, radius, radius}, Drop{size, radius, right - radius, bottom - radius},
              Drop{size, radius, radius - 1, midY}, Drop{size, radius, right - radius + 1, midY},
              Drop{size, radius, midX, radius - 1}, Drop{size, radius, midX, bottom - radius + 1}}) {
            expectLensesEqual(canvas, {drop}, size + 1);
        }
    }
}

TEST_P(LensTableTest, ManyDropsOfOneCallShareTheTables) {
    const struct {
        int32_t width, height, largestDropSize;
    } cases[] = {
        {1, 1, 2}, {1, 33, 9}, {33, 1, 9}, {17, 13, 30}, {101, 77, 40}, {257, 131, 100}, {33, 301, 100},
    };
    for (const auto& c : cases) {
        const Canvas canvas(c.width, c.height, bytesPerPixel(), static_cast<uint32_t>(c.width * 7 + c.height));
        std::mt19937 random(static_cast<uint32_t>(c.largestDropSize));
        std::vector<Drop> drops;
        for (int i = 0; i < 300; ++i) {
            const int32_t size = static_cast<int32_t>(random() % static_cast<uint32_t>(c.largestDropSize));
            // Centres up to a radius beyond every edge.
            const int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(c.width + size)) - size / 2;
            const int32_t y = static_cast<int32_t>(random() % static_cast<uint32_t>(c.height + size)) - size / 2;
            drops.push_back(Drop{size, size / 2, x, y});
        }
        expectLensesEqual(canvas, drops, c.largestDropSize);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDepths, LensTableTest, ::testing::Values(24u, 32u),
                         [](const auto& test) { return std::to_string(test.param); });

}  // namespace
