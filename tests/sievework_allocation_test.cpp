// OilPaintFilter when its work buffers cannot be had: the pass linked into this program
// with its allocations wrapped, so that they can be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/host_binding.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"
#include "tests/support/refused_allocations.h"
#include "tests/support/test_support.h"

namespace {

// The work buffers of a pass with brush 2 over levels 0 to 254 on a picture 9 wide.
// The reference takes 255 counts and three times 255 sums; the sliding form 256
// counts (whole blocks of 64), 255 packed sums of 8 bytes and the packed pixels of the
// brush's 5 rows. The SSE2 form with brush 1 takes four planes of its 3 rows; with
// larger brushes it takes the columns form's two blocks: a row's 9 ranks, four planes
// of its 5 rows by columns, each with 16 bytes of padding, and 9 levels of the row
// that left; 256 counts for each of the 9 columns and for the window. No other
// allocation of the program has these sizes during a filter call.
constexpr int32_t kWidth = 9;
constexpr int32_t kBrush = 2;
constexpr int32_t kHighestLevel = 254;
constexpr size_t kCountsBytes = kHighestLevel + 1;
constexpr size_t kSumsBytes = (kHighestLevel + 1) * sizeof(uint32_t);
constexpr size_t kSearchedCountsBytes = 256;
constexpr size_t kPackedSumsBytes = (kHighestLevel + 1) * sizeof(uint64_t);
constexpr size_t kPackedBandBytes = (2 * kBrush + 1) * kWidth * sizeof(uint64_t);
constexpr size_t kPlaneBandBytes = 3 * 4 * kWidth;
constexpr size_t kColumnRowsBytes = kWidth * sizeof(uint32_t) + 4 * ((2 * kBrush + 1) * kWidth + 16) + kWidth;
constexpr size_t kColumnCountsBytes = kSearchedCountsBytes * (kWidth + 1);

bool workBufferSize(size_t size) {
    return size == kCountsBytes || size == kSumsBytes || size == kSearchedCountsBytes || size == kPackedSumsBytes ||
           size == kPackedBandBytes || size == kPlaneBandBytes || size == kColumnRowsBytes ||
           size == kColumnCountsBytes;
}

using refused_allocations::liveBlocks;
using refused_allocations::seen;
using refused_allocations::startWatching;
using refused_allocations::stopWatching;

using namespace testing_support;

class OilPaintAllocationTest : public HostTest, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host().beginLoading("Sievework");
        bindAndRegister(&Host::resolve, kPluginTable);
        host().clearEvents();
    }
    void TearDown() override {
        stopWatching();
        HostTest::TearDown();
    }
    // Runs OilPaintFilter with the given allocation of its pass refused.
    Handle paintRefusing(int refuse, Handle picture, Handle mask, Handle object) {
        startWatching(workBufferSize, refuse);
        const Handle result = call(
            "OilPaintFilter", {Argument::object(picture), Argument::integer(kBrush), Argument::integer(kHighestLevel),
                               Argument::object(mask), Argument::object(object)});
        stopWatching();
        return result;
    }
    // The buffers that one call refusing none takes, whichever form the handler runs.
    int buffersTaken() {
        EXPECT_NE(paintRefusing(0, makeRandomPicture(kWidth, 7, 24, GetParam(), 1), 0, 0), 0u);
        return seen();
    }
};

TEST_P(OilPaintAllocationTest, PassGivesBackEveryBufferItTakes) {
    EXPECT_GE(buffersTaken(), 2);
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_P(OilPaintAllocationTest, RefusedBufferGivesNilAndReleasesEverything) {
    const int buffers = buffersTaken();
    for (bool masked : {false, true}) {
        for (int refuse = 1; refuse <= buffers; ++refuse) {
            const Handle picture = makeRandomPicture(kWidth, 7, 32, GetParam(), 2);
            const Handle mask = masked ? makeRandomPicture(kWidth, 7, 24, GetParam(), 3) : 0;
            const Handle object = progressObject();
            const std::string what = std::string(masked ? "masked" : "unmasked") + ", buffer " + std::to_string(refuse);
            EXPECT_EQ(paintRefusing(refuse, picture, mask, object), 0u) << what;
            EXPECT_EQ(liveBlocks(), 0) << what;
            EXPECT_TRUE(host().progressCalls(object).empty()) << what;
            EXPECT_EQ(host().openDescriptions(), 0) << what;
            EXPECT_EQ(host().globalLockCount(picture), 0u) << what;
            EXPECT_EQ(host().globalLockCount(mask), 0u) << what;
        }
    }
}

TEST(OilPaintPassAllocation, EachFormGivesBackItsBuffersAndWritesNothingWhenOneIsRefused) {
    const struct {
        const char* name;
        OilPaintWalk walk;
        int32_t brush;
        int buffers;
    } forms[] = {{"reference", kOilPaintWalks.reference, kBrush, 4},
                 {"sliding", kOilPaintWalks.faster, kBrush, 3},
                 {"sse2 at brush 1", kOilPaintWalks.sse2, 1, 1},
                 {"sse2", kOilPaintWalks.sse2, kBrush, 2},
                 {"avx2", processorHasAvx2() ? kOilPaintWalks.avx2 : nullptr, kBrush, 2}};
    const uint32_t stride = kWidth * 3 + 1;
    // One worker, and a picture tall enough for two, each with buffers of its own.
    for (const int32_t height : {4, 2 * kPixelsPerWorker / kWidth + 1}) {
        std::vector<uint8_t> source(stride * height, 100);
        for (const auto& form : forms) {
            if (!form.walk) continue;
            std::vector<uint8_t> result(stride * height, 0xEE);
            const PassRows rows{
                kWidth, height, {source.data(), stride, 3}, {result.data(), stride, 3}, {nullptr, 0, 0}};
            const int buffers = form.buffers * rowWorkerCount(rows);
            const std::string what = std::string(form.name) + " height " + std::to_string(height);
            startWatching(workBufferSize, 0);
            EXPECT_TRUE(form.walk(rows, form.brush, kHighestLevel, Progress{nullptr, 0})) << what;
            stopWatching();
            EXPECT_EQ(seen(), buffers) << what;
            EXPECT_EQ(liveBlocks(), 0) << what;
            for (int refuse = 1; refuse <= buffers; ++refuse) {
                std::fill(result.begin(), result.end(), 0xEE);
                startWatching(workBufferSize, refuse);
                EXPECT_FALSE(form.walk(rows, form.brush, kHighestLevel, Progress{nullptr, 0})) << what << " " << refuse;
                stopWatching();
                EXPECT_TRUE(result == std::vector<uint8_t>(stride * height, 0xEE)) << what << " " << refuse;
                EXPECT_EQ(liveBlocks(), 0) << what << " " << refuse;
            }
        }
    }
}

// In a 32-bit build the larger brushes' counts of a picture 2^24 columns wide, 256
// bytes a column, are more bytes than a size holds: the pass takes no buffers and
// writes nothing. A 64-bit build can hold them.
TEST(OilPaintPassAllocation, PictureTooWideForItsCountsWritesNothing) {
    if (sizeof(size_t) > 4) GTEST_SKIP() << "a 64-bit build holds the counts";
    const int32_t width = 1 << 24;
    const int32_t height = 2;
    const uint32_t stride = width * 3;
    const std::vector<uint8_t> source(size_t{stride} * height, 100);
    std::vector<uint8_t> result(source.size(), 0xEE);
    const PassRows rows{width, height, {source.data(), stride, 3}, {result.data(), stride, 3}, {nullptr, 0, 0}};
    for (const OilPaintWalk walk : {kOilPaintWalks.sse2, processorHasAvx2() ? kOilPaintWalks.avx2 : nullptr}) {
        if (!walk) continue;
        EXPECT_FALSE(walk(rows, kBrush, kMostLevels, Progress{nullptr, 0}));
        EXPECT_TRUE(std::all_of(result.begin(), result.end(), [](uint8_t byte) { return byte == 0xEE; }));
    }
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, OilPaintAllocationTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
