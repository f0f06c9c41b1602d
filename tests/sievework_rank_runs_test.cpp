// The rank passes' faster forms against their references: each network on every window
// of 0s and 1s, then every form of each walk byte for byte on random pictures held in
// exact-size buffers.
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
#include "standin_host/address_poisoning.h"
#include "tests/support/exact_rows.h"

namespace {

using namespace testing_support;

// ---- the network

constexpr uint32_t kLanes = 16;

uint8_t windowBit(uint32_t window, int position) {
    return static_cast<uint8_t>((window >> position) & 1);
}

// The middle rank of a 2x2 window, its columns as the pairs.
template <typename Lane>
Lane thirdSmallestOfFour(const Lane (&window)[4]) {
    return thirdSmallestOfSortedPairs(sortTwo(window[0], window[2]), sortTwo(window[1], window[3]));
}

// A network on `count` 0s and 1s, and how many 1s make its answer 1.
template <int count>
struct Network {
    const char* name;
    uint8_t (*onBytes)(const uint8_t (&)[count]);
    __m128i (*onLanes)(const __m128i (&)[count]);
    size_t onesForOne;
};

const Network<9> kNetworksOfNine[] = {
    {"smallest", smallestOf<uint8_t, 9>, smallestOf<__m128i, 9>, 9},
    {"largest", largestOf<uint8_t, 9>, largestOf<__m128i, 9>, 1},
    {"position 5", sixthSmallestOfNine<uint8_t>, sixthSmallestOfNine<__m128i>, 4},
};
const Network<6> kNetworksOfSix[] = {
    {"smallest", smallestOf<uint8_t, 6>, smallestOf<__m128i, 6>, 6},
    {"position 3", fourthSmallestOfSix<uint8_t>, fourthSmallestOfSix<__m128i>, 3},
};
const Network<4> kNetworksOfFour[] = {
    {"position 2", thirdSmallestOfFour<uint8_t>, thirdSmallestOfFour<__m128i>, 2},
};

template <int count>
uint8_t expectedBit(const Network<count>& network, uint32_t window) {
    return std::bitset<count>(window).count() >= network.onesForOne ? 1 : 0;
}

// A network of minima and maxima commutes with every threshold, so one that picks its
// rank of all windows of 0s and 1s picks it of every window of bytes.
template <int count>
void expectRankOfEveryBinaryWindow(const Network<count>& network) {
    for (uint32_t window = 0; window < (1u << count); ++window) {
        uint8_t values[count];
        for (int position = 0; position < count; ++position) values[position] = windowBit(window, position);
        ASSERT_EQ(network.onBytes(values), expectedBit(network, window))
            << network.name << " " << std::bitset<count>(window);
    }
}

// The same on sixteen lanes at a time, each lane a different window.
template <int count>
void expectRankInEveryLane(const Network<count>& network) {
    for (uint32_t first = 0; first < (1u << count); first += kLanes) {
        __m128i values[count];
        for (int position = 0; position < count; ++position) {
            uint8_t lanes[kLanes];
            for (uint32_t lane = 0; lane < kLanes; ++lane) lanes[lane] = windowBit(first + lane, position);
            values[position] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
        }
        uint8_t picked[kLanes];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(picked), network.onLanes(values));
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            ASSERT_EQ(picked[lane], expectedBit(network, first + lane))
                << network.name << " " << std::bitset<count>(first + lane);
        }
    }
}

template <int count, size_t networks>
void expectRanksOfNetworks(const Network<count> (&table)[networks]) {
    for (const Network<count>& network : table) {
        expectRankOfEveryBinaryWindow(network);
        expectRankInEveryLane(network);
    }
}

TEST(RankNetworks, PickTheirRankOfEveryWindowOfZerosAndOnesInBytesAndLanes) {
    expectRanksOfNetworks(kNetworksOfNine);
    expectRanksOfNetworks(kNetworksOfSix);
    expectRanksOfNetworks(kNetworksOfFour);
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

// One rank's forms, the picture's depth and the mask's (0 for none).
struct RunCase {
    const char* rank;
    const RankForms* forms;
    uint32_t bytesPerPixel;
    uint32_t maskBytesPerPixel;
};

class RankRunsTest : public ::testing::TestWithParam<RunCase> {};

RankRoutines referenceRoutines(const RankForms& forms) {
    return {forms.border.reference, forms.edgeRun.reference, forms.interiorRun.reference};
}

// The faster routines of each vector form that this build has and this processor runs,
// with the border's own faster form where it has one.
std::vector<std::pair<const char*, RankRoutines>> fasterRoutines(const RankForms& forms) {
    const WindowRoutine border = forms.border.faster ? forms.border.faster : forms.border.reference;
    std::vector<std::pair<const char*, RankRoutines>> routines = {
        {"SSE2", {border, forms.edgeRun.sse2, forms.interiorRun.sse2}}};
    if (forms.interiorRun.avx2 && processorHasAvx2()) {
        routines.push_back({"AVX2", {border, forms.edgeRun.avx2, forms.interiorRun.avx2}});
    }
    return routines;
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
                const ExactRows reference = walkedResult(referenceRoutines(*run.forms), source, maybeMask, newResult);
                for (const auto& form : fasterRoutines(*run.forms)) {
                    const ExactRows faster = walkedResult(form.second, source, maybeMask, newResult);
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
        {"Minimum", &kRankMinimumForms, 0, 0},
        {"Maximum", &kRankMaximumForms, 0, 0},
        {"Middle", &kRankMiddleForms, 0, 0},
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

// ---- the runs alone

// Runs of every length up to a few vectors, and across the ends of segments at both
// depths.
std::vector<int32_t> runLengths() {
    std::vector<int32_t> pixels;
    for (int32_t count = 0; count <= 70; ++count) pixels.push_back(count);
    for (int32_t count :
         {254, 255, 256, 257, 258, 262, 263, 340, 341, 342, 343, 346, 347, 352, 683, 684, 685, 1024, 1025}) {
        pixels.push_back(count);
    }
    return pixels;
}

// A run's source rows with padding the sanitizer forbids, each row's padding ending on
// one of its granules, and a result of exactly the run's bytes, so that a run reading
// beyond its rows or writing beyond its pixels stops the test. In the walk the last
// pixel of a row is written after the run and would hide the latter.
void expectRunAloneEqualsReference(const PassForms<RankRun>& forms, int32_t rows, uint32_t bytesPerPixel,
                                   int32_t pixels, std::mt19937& random) {
    const size_t rowBytes = static_cast<size_t>(pixels + 2) * bytesPerPixel;
    const size_t granule = 8;
    const size_t stride = (rowBytes / granule + 2) * granule;
    std::vector<uint8_t> source(stride * static_cast<size_t>(rows));
    for (uint8_t& byte : source) byte = static_cast<uint8_t>(random() % 4 * 85);
    std::vector<uint8_t> expected(static_cast<size_t>(pixels) * bytesPerPixel);
    for (uint8_t& byte : expected) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> before = expected;
    forms.reference(source.data(), pixels, bytesPerPixel, static_cast<uint32_t>(stride), expected.data());
    for (int32_t row = 0; row < rows; ++row) {
        standin::forbidBytes(source.data() + static_cast<size_t>(row) * stride + rowBytes, stride - rowBytes);
    }
    std::vector<std::pair<const char*, RankRun>> faster = {{"SSE2", forms.sse2}};
    if (forms.avx2 && processorHasAvx2()) faster.push_back({"AVX2", forms.avx2});
    for (const auto& form : faster) {
        std::vector<uint8_t> result = before;
        form.second(source.data(), pixels, bytesPerPixel, static_cast<uint32_t>(stride), result.data());
        EXPECT_EQ(result, expected) << form.first << ", " << rows << " rows, " << bytesPerPixel << " bytes a pixel, "
                                    << pixels << " pixels";
    }
    standin::allowBytes(source.data(), source.size());
}

TEST(RankRunsAlone, EqualTheReferenceWithinTheirRowsAndPixels) {
    std::mt19937 random(11);
    for (const RankForms* forms : {&kRankMinimumForms, &kRankMaximumForms, &kRankMiddleForms}) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            for (int32_t pixels : runLengths()) {
                expectRunAloneEqualsReference(forms->edgeRun, kEdgeRows, bytesPerPixel, pixels, random);
                expectRunAloneEqualsReference(forms->interiorRun, kFullRows, bytesPerPixel, pixels, random);
            }
        }
    }
}

}  // namespace

#endif
