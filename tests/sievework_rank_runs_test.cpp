// The rank passes' SSE2 and AVX2 forms against their references: each network on every
// window of 0s and 1s, then every form of each walk byte for byte on random pictures held
// in exact-size buffers.
#include <gtest/gtest.h>

#include "frame/pass_choice.h"

// A build without SSE2 has only the references.
#if FILTERS_SSE2

#include <emmintrin.h>

#include <bitset>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sievework/rank_networks.h"
#include "sievework/rank_order.h"
#include "tests/support/exact_rows.h"

namespace {

using namespace testing_support;

// ---- the network

constexpr uint32_t kBinaryWindows = 1u << 9;
constexpr uint32_t kLanes = 16;

uint8_t windowBit(uint32_t window, int position) {
    return static_cast<uint8_t>((window >> position) & 1);
}

// A network on nine 0s and 1s, and how many 1s make its answer 1.
struct Network {
    const char* name;
    uint8_t (*onBytes)(const uint8_t (&)[9]);
    __m128i (*onLanes)(const __m128i (&)[9]);
    size_t onesForOne;
};

const Network kNetworks[] = {
    {"smallest", smallestOfNine<uint8_t>, smallestOfNine<__m128i>, 9},
    {"largest", largestOfNine<uint8_t>, largestOfNine<__m128i>, 1},
    {"position 5", sixthSmallestOfNine<uint8_t>, sixthSmallestOfNine<__m128i>, 4},
};

uint8_t expectedBit(const Network& network, uint32_t window) {
    return std::bitset<9>(window).count() >= network.onesForOne ? 1 : 0;
}

// A network of minima and maxima commutes with every threshold, so one that picks its
// rank of all 512 windows of 0s and 1s picks it of every window of bytes.
TEST(RankNetworks, PickTheirRankOfEveryWindowOfZerosAndOnes) {
    for (const Network& network : kNetworks) {
        for (uint32_t window = 0; window < kBinaryWindows; ++window) {
            uint8_t nine[9];
            for (int position = 0; position < 9; ++position) nine[position] = windowBit(window, position);
            ASSERT_EQ(network.onBytes(nine), expectedBit(network, window))
                << network.name << " " << std::bitset<9>(window);
        }
    }
}

// The same on sixteen lanes at a time, each lane a different window.
TEST(RankNetworks, PickTheirRankInEveryVectorLane) {
    for (const Network& network : kNetworks) {
        for (uint32_t first = 0; first < kBinaryWindows; first += kLanes) {
            __m128i nine[9];
            for (int position = 0; position < 9; ++position) {
                uint8_t lanes[kLanes];
                for (uint32_t lane = 0; lane < kLanes; ++lane) lanes[lane] = windowBit(first + lane, position);
                nine[position] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
            }
            uint8_t picked[kLanes];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(picked), network.onLanes(nine));
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                ASSERT_EQ(picked[lane], expectedBit(network, first + lane))
                    << network.name << " " << std::bitset<9>(first + lane);
            }
        }
    }
}

// ---- the passes

// Random bytes, or bytes from four levels, so that windows hold many equal values.
ExactRows randomRows(int32_t width, int32_t height, uint32_t bytesPerPixel, uint32_t padding, bool fewLevels,
                     std::mt19937& random) {
    ExactRows rows(width, height, bytesPerPixel, padding);
    for (uint8_t& byte : rows.bytes) byte = static_cast<uint8_t>(fewLevels ? random() % 4 * 85 : random());
    return rows;
}

// A larger mask of its own depth: a third of its pixels black, which keeps the filtered
// pixel, a third white and a third random.
ExactRows randomMask(int32_t width, int32_t height, uint32_t bytesPerPixel, std::mt19937& random) {
    ExactRows mask = randomRows(width + 3, height + 2, bytesPerPixel, 2, false, random);
    mask.paint([&](int32_t, int32_t, uint8_t* pixel) {
        const uint32_t kind = random() % 3;
        if (kind < 2) pixel[0] = pixel[1] = pixel[2] = kind == 0 ? 0 : 255;
    });
    return mask;
}

ExactRows walkedResult(const RankRoutines& routines, const ExactRows& source, const ExactRows* mask,
                       const ExactRows& newResult) {
    ExactRows result = newResult;
    rankWalk(mask ? passRows(source, result, *mask) : passRows(source, result), routines, Progress{nullptr, 0});
    return result;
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
    // Rows longer than one segment of column values, ending in a short segment too.
    for (Size large : {Size{257, 131}, Size{1001, 3}, Size{3, 1001}, Size{130, 67}, Size{345, 7}, Size{2049, 4}}) {
        all.push_back(large);
    }
    return all;
}

// One rank's border windows and the forms of its runs, the picture's depth and the
// mask's (0 for none).
struct RunCase {
    const char* rank;
    WindowRoutine border;
    const PassForms<RankRun>* runs;
    uint32_t bytesPerPixel;
    uint32_t maskBytesPerPixel;
};

class RankRunsTest : public ::testing::TestWithParam<RunCase> {};

// The vector forms of a rank's runs that this build has and this processor runs.
std::vector<std::pair<const char*, RankRun>> fasterRuns(const PassForms<RankRun>& runs) {
    std::vector<std::pair<const char*, RankRun>> forms = {{"SSE2", runs.sse2}};
    if (runs.avx2 && processorHasAvx2()) forms.push_back({"AVX2", runs.avx2});
    return forms;
}

TEST_P(RankRunsTest, EqualsTheReferenceByteForByte) {
    const RunCase run = GetParam();
    std::mt19937 random(run.bytesPerPixel * 10 + run.maskBytesPerPixel);
    for (const Size size : sizes()) {
        for (uint32_t padding : {0u, 5u}) {
            for (bool fewLevels : {false, true}) {
                const int32_t w = size.width, h = size.height;
                const ExactRows source = randomRows(w, h, run.bytesPerPixel, padding, fewLevels, random);
                const ExactRows newResult = randomRows(w, h, run.bytesPerPixel, padding, false, random);
                const bool masked = run.maskBytesPerPixel != 0;
                const ExactRows mask = masked ? randomMask(w, h, run.maskBytesPerPixel, random) : ExactRows(0, 0, 3, 0);
                const ExactRows* maybeMask = masked ? &mask : nullptr;
                const ExactRows reference =
                    walkedResult({run.border, run.runs->reference}, source, maybeMask, newResult);
                for (const auto& form : fasterRuns(*run.runs)) {
                    const ExactRows faster = walkedResult({run.border, form.second}, source, maybeMask, newResult);
                    const std::string what = std::string(form.first) + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " padding " + std::to_string(padding) +
                                             (fewLevels ? ", four levels" : "");
                    ASSERT_EQ(firstDifference(reference, faster), "") << what;
                    ASSERT_EQ(changedBytesBesideColours(newResult, faster), 0) << what;
                }
            }
        }
    }
}

std::vector<RunCase> runCases() {
    const RunCase ranks[] = {
        {"Minimum", windowMinimum, &kRankMinimumRuns, 0, 0},
        {"Maximum", windowMaximum, &kRankMaximumRuns, 0, 0},
        {"Middle", windowMiddle, &kRankMiddleRuns, 0, 0},
    };
    const uint32_t depths[][2] = {{3, 0}, {4, 0}, {3, 4}, {4, 3}};
    std::vector<RunCase> cases;
    for (const RunCase& rank : ranks) {
        for (const auto& depth : depths) {
            RunCase c = rank;
            c.bytesPerPixel = depth[0];
            c.maskBytesPerPixel = depth[1];
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RanksAndDepths, RankRunsTest, ::testing::ValuesIn(runCases()), [](const auto& test) {
    const RunCase c = test.param;
    const std::string picture = std::string(c.rank) + (c.bytesPerPixel == 3 ? "Bits24" : "Bits32");
    if (c.maskBytesPerPixel == 0) return picture;
    return picture + "UnderBits" + (c.maskBytesPerPixel == 3 ? "24" : "32") + "Mask";
});

}  // namespace

#endif
