// The faster oil-paint walks against the reference walk, byte for byte: rows in heap
// blocks of exactly their size, masks lent by the host in both storage kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "frame/call_mask.h"
#include "frame/host_binding.h"
#include "sievework/oil_paint.h"
#include "tests/support/exact_rows.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr int32_t kSmoothnesses[] = {10, 11, 100, 254, 255};
constexpr int32_t kSmallHeights[] = {2, 3, 4, 5, 6, 13};

enum class Colours { Random, Few };

struct FasterWalk {
    const char* name;
    OilPaintWalk walk;
};

// Every form of the walk the build and the processor run but the reference, and the
// columns form, which the SSE2 form runs only for brushes above 1, at every brush.
const std::vector<FasterWalk>& fasterWalks() {
    static const std::vector<FasterWalk> walks = [] {
        std::vector<FasterWalk> forms = {{"sliding", kOilPaintWalks.faster}};
        if (kOilPaintWalks.sse2) forms.push_back({"sse2", kOilPaintWalks.sse2});
#if FILTERS_SSE2
        forms.push_back({"columns sse2", oilPaintWalkColumnsSse2});
#endif
        if (kOilPaintWalks.avx2 && processorHasAvx2()) forms.push_back({"avx2", kOilPaintWalks.avx2});
        return forms;
    }();
    return walks;
}

// Few colours make many ties: black and grey 1 share level 0 at every smoothness,
// beside two random colours. Every byte of a random picture is random, padding too.
ExactRows sourceRows(int32_t width, int32_t height, uint32_t bytesPerPixel, Colours colours, uint32_t seed) {
    ExactRows rows(width, height, bytesPerPixel, 1 + seed % 3);
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> palette = {{0, 0, 0}, {1, 1, 1}, {}, {}};
    for (size_t k = 2; k < palette.size(); ++k) {
        for (int channel = 0; channel < 3; ++channel) palette[k].push_back(static_cast<uint8_t>(random()));
    }
    for (uint8_t& byte : rows.bytes) byte = static_cast<uint8_t>(random());
    if (colours == Colours::Few) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const std::vector<uint8_t>& colour = palette[random() % palette.size()];
                std::copy(colour.begin(), colour.end(), rows.pixel(x, y));
            }
        }
    }
    return rows;
}

// Result rows with a padding of their own, so that mixing up the strides shows.
ExactRows resultRows(const ExactRows& source) {
    return ExactRows(source.width, source.height, source.bytesPerPixel, source.stride % 2 + 2);
}

std::string caseName(const ExactRows& source, int32_t brush, int32_t smoothness) {
    return std::to_string(source.width) + "x" + std::to_string(source.height) + "x" +
           std::to_string(source.bytesPerPixel * 8) + " brush " + std::to_string(brush) + " smoothness " +
           std::to_string(smoothness);
}

void expectPlainPassesEqual(const ExactRows& source, int32_t brush, int32_t smoothness) {
    ExactRows reference = resultRows(source);
    const Progress none{nullptr, 0};
    ASSERT_TRUE(oilPaintWalkReference(passRows(source, reference), brush, smoothness, none));
    for (const FasterWalk& faster : fasterWalks()) {
        ExactRows result = resultRows(source);
        ASSERT_TRUE(faster.walk(passRows(source, result), brush, smoothness, none));
        EXPECT_EQ(firstDifference(reference, result), "") << faster.name << " " << caseName(source, brush, smoothness);
        EXPECT_TRUE(onlyColoursWritten(result)) << faster.name << " " << caseName(source, brush, smoothness);
    }
}

class OilPaintSlidingTest : public ::testing::TestWithParam<std::tuple<uint32_t, Colours>> {
protected:
    ExactRows source(int32_t width, int32_t height, uint32_t seed) {
        return sourceRows(width, height, std::get<0>(GetParam()) / 8, std::get<1>(GetParam()), seed);
    }
};

TEST_P(OilPaintSlidingTest, EqualsReferenceOnEverySmallSize) {
    for (int32_t width = 2; width <= 33; ++width) {
        for (int32_t height : kSmallHeights) {
            const ExactRows picture = source(width, height, static_cast<uint32_t>(width * 100 + height));
            for (int32_t brush = 1; brush <= kLargestBrush; ++brush) {
                for (int32_t smoothness : kSmoothnesses) expectPlainPassesEqual(picture, brush, smoothness);
            }
        }
    }
}

TEST_P(OilPaintSlidingTest, EqualsReferenceOnLargeOddSizes) {
    const struct { int32_t width, height; } sizes[] = {{257, 131}, {1001, 3}, {3, 301}};
    for (const auto& size : sizes) {
        const ExactRows picture = source(size.width, size.height, static_cast<uint32_t>(size.width));
        for (int32_t brush = 1; brush <= kLargestBrush; ++brush) {
            expectPlainPassesEqual(picture, brush, kSmoothnesses[brush - 1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndColours, OilPaintSlidingTest,
                         ::testing::Combine(::testing::Values(24u, 32u),
                                            ::testing::Values(Colours::Random, Colours::Few)),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) +
                                    (std::get<1>(test.param) == Colours::Random ? "Random" : "FewColours");
                         });

// Masks come from the host, so the frame in this program is bound to the stand-in.
class OilPaintSlidingMaskTest : public HostTest, public ::testing::WithParamInterface<std::tuple<uint32_t, Storage>> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host().beginLoading("Sievework");
        bindAndRegister(&Host::resolve, kPluginTable);
    }
    uint32_t depth() const { return std::get<0>(GetParam()); }
    // Of the other depth, and up to 2 columns and a row larger than the source. Black,
    // white, random and single-channel pixels, the fourth byte random.
    Handle mask(int32_t width, int32_t height, uint32_t seed) {
        std::mt19937 random(seed);
        return makePicture(width + static_cast<int32_t>(seed % 3), height + static_cast<int32_t>(seed % 2),
                           depth() == 24 ? 32 : 24, std::get<1>(GetParam()), [&](int32_t, int32_t, uint8_t* p) {
                               const uint32_t kind = random() % 4;
                               for (int channel = 0; channel < 3; ++channel) {
                                   p[channel] = kind == 0   ? 0
                                                : kind == 1 ? 255
                                                : kind == 2 ? static_cast<uint8_t>(random())
                                                            : static_cast<uint8_t>(channel == 1 ? random() : 0);
                               }
                           });
    }
    void expectMaskedPassesEqual(const ExactRows& source, int32_t brush, int32_t smoothness, Handle maskPicture) {
        ExactRows reference = resultRows(source);
        CallMask callMask;
        ASSERT_TRUE(openMask(maskPicture, source.width, source.height, &callMask));
        ASSERT_TRUE(callMask.mapped);
        const Progress none{nullptr, 0};
        ASSERT_TRUE(oilPaintWalkReference(maskedRows(passRows(source, reference), callMask), brush, smoothness, none));
        for (const FasterWalk& faster : fasterWalks()) {
            ExactRows result = resultRows(source);
            ASSERT_TRUE(faster.walk(maskedRows(passRows(source, result), callMask), brush, smoothness, none));
            EXPECT_EQ(firstDifference(reference, result), "")
                << faster.name << " " << caseName(source, brush, smoothness);
            EXPECT_TRUE(onlyColoursWritten(result)) << faster.name << " " << caseName(source, brush, smoothness);
        }
        closeMask(&callMask);
    }
};

TEST_P(OilPaintSlidingMaskTest, EqualsReferenceUnderMasks) {
    const uint32_t bytesPerPixel = depth() / 8;
    for (int32_t width = 2; width <= 33; ++width) {
        for (int32_t height : kSmallHeights) {
            const uint32_t seed = static_cast<uint32_t>(width * 100 + height);
            const Colours colours = seed % 2 ? Colours::Few : Colours::Random;
            const ExactRows picture = sourceRows(width, height, bytesPerPixel, colours, seed);
            const Handle maskPicture = mask(width, height, seed);
            for (int32_t brush = 1; brush <= kLargestBrush; ++brush) {
                expectMaskedPassesEqual(picture, brush, kSmoothnesses[(seed + brush) % 5], maskPicture);
            }
        }
    }
    expectMaskedPassesEqual(sourceRows(257, 131, bytesPerPixel, Colours::Random, 7), 3, 100, mask(257, 131, 7));
}

INSTANTIATE_TEST_SUITE_P(DepthsAndStorageKinds, OilPaintSlidingMaskTest,
                         ::testing::Combine(::testing::Values(24u, 32u),
                                            ::testing::Values(Storage::Section, Storage::Packed)),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) + storageName(std::get<1>(test.param));
                         });

}  // namespace
