// The blurs from sliding column sums, plain and SSE2, against the reference blur, byte
// for byte: every drop size, drops cut by every edge, drops blurred over one another.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dropwork/water_drops.h"
#include "tests/support/exact_rows.h"

namespace {

using namespace testing_support;

// The faster forms this build has, also one it does not choose.
std::vector<std::pair<const char*, DropBlur>> fasterBlurs() {
    std::vector<std::pair<const char*, DropBlur>> forms = {{"plain", blurDropFromColumnSums}};
#if FILTERS_SSE2
    forms.emplace_back("SSE2", blurDropFromColumnSumsSse2);
#endif
    return forms;
}

// Blurs the drops in order on copies of a random picture, one by each form.
void expectBlursEqual(int32_t width, int32_t height, uint32_t bytesPerPixel, const std::vector<Drop>& drops,
                      uint32_t seed) {
    ExactRows picture(width, height, bytesPerPixel, 1 + seed % 3);
    std::mt19937 random(seed);
    picture.randomise(random);
    ExactRows reference = picture;
    for (const Drop& drop : drops) blurDrop(drop, passRows(picture, reference));
    for (const auto& [name, blur] : fasterBlurs()) {
        ExactRows faster = picture;
        for (const Drop& drop : drops) blur(drop, passRows(picture, faster));
        EXPECT_EQ(firstDifference(reference, faster), "")
            << name << ", " << width << "x" << height << "x" << bytesPerPixel * 8 << ", " << drops.size()
            << " drops, seed " << seed;
    }
}

class BlurFormsTest : public ::testing::TestWithParam<uint32_t> {
protected:
    uint32_t bytesPerPixel() const { return GetParam() / 8; }
};

TEST_P(BlurFormsTest, EverySizeWholeAndCutByEachEdge) {
    for (int32_t size = 0; size < kBiggestLargestDropSize; ++size) {
        const int32_t width = 2 * size + 7, height = 2 * size + 5;
        const int32_t right = width - 1, bottom = height - 1, midX = right / 2, midY = bottom / 2;
        const int32_t radius = size / 2;
        // The middle, each edge, a corner, and centres a radius beyond two edges.
        // clang-format off
        for (const auto& [x, y] : {std::pair{midX, midY}, {0, midY}, {right, midY}, {midX, 0}, {midX, bottom},
                                   {1, bottom - 1}, {right, 0}, {-radius, midY}, {midX, bottom + radius}}) {
            // clang-format on
            expectBlursEqual(width, height, bytesPerPixel(), {Drop{size, radius, x, y}},
                             static_cast<uint32_t>(size * 31 + x + y));
        }
    }
}

// Drops of random sizes up to the largest, centres up to a radius beyond every edge.
std::vector<Drop> randomDrops(int32_t width, int32_t height, int32_t largestDropSize, int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Drop> drops;
    for (int i = 0; i < count; ++i) {
        const int32_t size = static_cast<int32_t>(random() % static_cast<uint32_t>(largestDropSize));
        const int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(width + size)) - size / 2;
        const int32_t y = static_cast<int32_t>(random() % static_cast<uint32_t>(height + size)) - size / 2;
        drops.push_back(Drop{size, size / 2, x, y});
    }
    return drops;
}

TEST_P(BlurFormsTest, OverlappingDropsOnEveryWidthToThirtyThree) {
    for (int32_t width = 1; width <= 33; ++width) {
        for (int32_t height : {1, 2, 9, 32}) {
            const uint32_t seed = static_cast<uint32_t>(width * 100 + height);
            expectBlursEqual(width, height, bytesPerPixel(), randomDrops(width, height, 40, 12, seed), seed);
        }
    }
}

TEST_P(BlurFormsTest, ManyDropsOnLargeOddPictures) {
    const struct { int32_t width, height, largestDropSize; } cases[] = {{101, 77, 40}, {257, 131, 100}, {33, 301, 100}};
    for (const auto& c : cases) {
        const uint32_t seed = static_cast<uint32_t>(c.width * 7 + c.height);
        expectBlursEqual(c.width, c.height, bytesPerPixel(),
                         randomDrops(c.width, c.height, c.largestDropSize, 300, seed), seed);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDepths, BlurFormsTest, ::testing::Values(24u, 32u),
                         [](const auto& test) { return std::to_string(test.param); });

}  // namespace
