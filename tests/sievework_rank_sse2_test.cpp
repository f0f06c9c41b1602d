// The middle rank's SSE2 form against its reference: the network on every window of 0s
// and 1s, then both passes byte for byte on random pictures held in exact-size buffers.
#include <gtest/gtest.h>

#include <emmintrin.h>

#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "sievework/rank_middle_network.h"
#include "sievework/rank_order.h"

namespace {

// ---- the network

constexpr uint32_t kBinaryWindows = 1u << 9;
constexpr uint32_t kLanes = 16;

// Position 5 of nine 0s and 1s is 1 when at least four of them are.
uint8_t sixthSmallestBit(uint32_t window) {
    return std::bitset<9>(window).count() >= 4 ? 1 : 0;
}

uint8_t windowBit(uint32_t window, int position) {
    return static_cast<uint8_t>((window >> position) & 1);
}

// A network of minima and maxima commutes with every threshold, so one that picks
// position 5 of all 512 windows of 0s and 1s picks it of every window of bytes.
TEST(RankMiddleNetwork, PicksPositionFiveOfEveryWindowOfZerosAndOnes) {
    for (uint32_t window = 0; window < kBinaryWindows; ++window) {
        uint8_t nine[9];
        for (int position = 0; position < 9; ++position) nine[position] = windowBit(window, position);
        ASSERT_EQ(sixthSmallestOfNine(nine), sixthSmallestBit(window)) << std::bitset<9>(window);
    }
}

// The same on sixteen lanes at a time, each lane a different window.
TEST(RankMiddleNetwork, PicksPositionFiveInEveryVectorLane) {
    for (uint32_t first = 0; first < kBinaryWindows; first += kLanes) {
        __m128i nine[9];
        for (int position = 0; position < 9; ++position) {
            uint8_t lanes[kLanes];
            for (uint32_t lane = 0; lane < kLanes; ++lane) lanes[lane] = windowBit(first + lane, position);
            nine[position] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
        }
        uint8_t picked[kLanes];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(picked), sixthSmallestOfNine(nine));
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            ASSERT_EQ(picked[lane], sixthSmallestBit(first + lane)) << std::bitset<9>(first + lane);
        }
    }
}

// ---- the passes

// Rows of pixels with padding after each, in a buffer of exactly their size, so that
// the sanitizer catches a read or write before the first row or past the last.
struct Rows {
    int32_t width;
    int32_t height;
    uint32_t bytesPerPixel;
    uint32_t stride;
    std::vector<uint8_t> bytes;
};

// Random bytes, or bytes from four levels, so that windows hold many equal values.
Rows randomRows(int32_t width, int32_t height, uint32_t bytesPerPixel, uint32_t padding, bool fewLevels,
                std::mt19937& random) {
    Rows rows{width, height, bytesPerPixel, width * bytesPerPixel + padding, {}};
    rows.bytes.resize(static_cast<size_t>(height) * rows.stride);
    for (uint8_t& byte : rows.bytes) byte = static_cast<uint8_t>(fewLevels ? random() % 4 * 85 : random());
    return rows;
}

// A larger mask of its own depth: a third of its pixels black, which keeps the filtered
// pixel, a third white and a third random.
Rows randomMask(int32_t width, int32_t height, uint32_t bytesPerPixel, std::mt19937& random) {
    Rows mask = randomRows(width + 3, height + 2, bytesPerPixel, 2, false, random);
    for (int32_t y = 0; y < mask.height; ++y) {
        for (int32_t x = 0; x < mask.width; ++x) {
            uint8_t* pixel = &mask.bytes[y * mask.stride + x * bytesPerPixel];
            const uint32_t kind = random() % 3;
            if (kind < 2) pixel[0] = pixel[1] = pixel[2] = kind == 0 ? 0 : 255;
        }
    }
    return mask;
}

std::vector<uint8_t> walkedResult(const RankRoutines& routines, const Rows& source, const Rows* mask,
                                  const std::vector<uint8_t>& newResult) {
    std::vector<uint8_t> result = newResult;
    const PassRows rows{source.width,  source.height, source.bytesPerPixel, source.bytes.data(),
                        source.stride, result.data(), source.stride};
    const MaskRows maskRows = mask ? MaskRows{mask->bytes.data(), mask->stride, mask->bytesPerPixel} : MaskRows{};
    rankWalk(rows, mask ? &maskRows : nullptr, routines, Progress{nullptr, 0});
    return result;
}

std::string firstDifference(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& faster,
                            uint32_t stride) {
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] != faster[i]) {
            return "row " + std::to_string(i / stride) + " byte " + std::to_string(i % stride) + ": reference " +
                   std::to_string(reference[i]) + ", faster " + std::to_string(faster[i]);
        }
    }
    return "none";
}

// Bytes other than 0 to 2 of a pixel that differ from the new picture's: fourth bytes
// and row padding.
int touchedOtherBytes(const Rows& source, const std::vector<uint8_t>& newResult, const std::vector<uint8_t>& result) {
    int touched = 0;
    for (size_t i = 0; i < result.size(); ++i) {
        const size_t inRow = i % source.stride;
        const bool channel = inRow < source.width * source.bytesPerPixel && inRow % source.bytesPerPixel < 3;
        touched += !channel && result[i] != newResult[i];
    }
    return touched;
}

struct Size {
    int32_t width;
    int32_t height;
};

std::vector<Size> sizes() {
    std::vector<Size> all;
    for (int32_t width = 2; width <= 33; ++width) {
        for (int32_t height : {2, 3, 4, 5, 6, 19}) all.push_back({width, height});
    }
    for (Size large : {Size{257, 131}, Size{1001, 3}, Size{3, 1001}, Size{130, 67}}) all.push_back(large);
    return all;
}

// The picture's depth and the mask's (0 for none).
struct Depths {
    uint32_t bytesPerPixel;
    uint32_t maskBytesPerPixel;
};

class RankMiddleSse2Test : public ::testing::TestWithParam<Depths> {};

TEST_P(RankMiddleSse2Test, EqualsTheReferenceByteForByte) {
    const Depths depths = GetParam();
    std::mt19937 random(depths.bytesPerPixel * 10 + depths.maskBytesPerPixel);
    for (const Size size : sizes()) {
        for (uint32_t padding : {0u, 5u}) {
            for (bool fewLevels : {false, true}) {
                const int32_t w = size.width, h = size.height;
                const Rows source = randomRows(w, h, depths.bytesPerPixel, padding, fewLevels, random);
                const Rows newResult = randomRows(w, h, depths.bytesPerPixel, padding, false, random);
                const bool masked = depths.maskBytesPerPixel != 0;
                const Rows mask = masked ? randomMask(w, h, depths.maskBytesPerPixel, random) : Rows{};
                const Rows* maybeMask = masked ? &mask : nullptr;
                const std::vector<uint8_t> reference =
                    walkedResult(kRankMiddleReference, source, maybeMask, newResult.bytes);
                const std::vector<uint8_t> faster = walkedResult(kRankMiddleSse2, source, maybeMask, newResult.bytes);
                const std::string what = std::to_string(w) + "x" + std::to_string(h) + " padding " +
                                         std::to_string(padding) + (fewLevels ? ", four levels" : "");
                ASSERT_TRUE(faster == reference)
                    << what << ", first difference at " << firstDifference(reference, faster, source.stride);
                ASSERT_EQ(touchedOtherBytes(source, newResult.bytes, faster), 0) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RankMiddleSse2Test,
                         ::testing::Values(Depths{3, 0}, Depths{4, 0}, Depths{3, 4}, Depths{4, 3}),
                         [](const auto& test) {
                             const Depths depths = test.param;
                             const std::string picture = depths.bytesPerPixel == 3 ? "Bits24" : "Bits32";
                             if (depths.maskBytesPerPixel == 0) return picture;
                             return picture + "UnderBits" + (depths.maskBytesPerPixel == 3 ? "24" : "32") + "Mask";
                         });

}  // namespace
