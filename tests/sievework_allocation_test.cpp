// OilPaintFilter when its work buffers cannot be had. This program is linked with malloc,
// calloc and free wrapped, so that the allocations of the pass linked into it can be
// refused. (The compiler may turn a malloc followed by clearing into calloc.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/host_binding.h"
#include "sievework/oil_paint.h"
#include "tests/support/test_support.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* block);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void __wrap_free(void* block);
}

namespace {

// The work buffers of a pass with brush 2 over levels 0 to 254 on a picture 9 wide.
// The reference takes 255 counts and three times 255 sums; the sliding form 255
// counts, 255 sums of three channels and the levels of the brush's 5 rows.
constexpr int32_t kWidth = 9;
constexpr int32_t kBrush = 2;
constexpr int32_t kHighestLevel = 254;
constexpr size_t kCountsBytes = kHighestLevel + 1;
constexpr size_t kSumsBytes = (kHighestLevel + 1) * sizeof(uint32_t);
constexpr size_t kLevelSumsBytes = (kHighestLevel + 1) * 3 * sizeof(uint32_t);
constexpr size_t kBandBytes = (2 * kBrush + 1) * kWidth;
constexpr int kMostWorkBuffers = 4;

// Only the test's own thread allocates while watching; no other allocation of the
// program has these sizes during a filter call.
struct Watch {
    bool on;
    int seen;
    int refuse;  // the 1-based allocation to refuse, 0 for none
    void* live[kMostWorkBuffers];
};
Watch watch;

bool watched(size_t size) {
    return watch.on && (size == kCountsBytes || size == kSumsBytes || size == kLevelSumsBytes || size == kBandBytes);
}

int liveBuffers() {
    int live = 0;
    for (void* block : watch.live) live += block != nullptr;
    return live;
}

}  // namespace

namespace {

void* allocateWatched(void* block) {
    for (void*& slot : watch.live) {
        if (!slot) {
            slot = block;
            break;
        }
    }
    return block;
}

}  // namespace

void* __wrap_malloc(size_t size) {
    if (!watched(size)) return __real_malloc(size);
    if (++watch.seen == watch.refuse) return nullptr;
    return allocateWatched(__real_malloc(size));
}

void* __wrap_calloc(size_t count, size_t size) {
    if (!watched(count * size)) return __real_calloc(count, size);
    if (++watch.seen == watch.refuse) return nullptr;
    return allocateWatched(__real_calloc(count, size));
}

void __wrap_free(void* block) {
    if (watch.on && block) {
        for (void*& slot : watch.live) {
            if (slot == block) slot = nullptr;
        }
    }
    __real_free(block);
}

namespace {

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
        watch = Watch{};
        HostTest::TearDown();
    }
    // Runs OilPaintFilter with the given allocation of its pass refused.
    Handle paintRefusing(int refuse, Handle picture, Handle mask, Handle object) {
        watch = Watch{true, 0, refuse, {}};
        const Handle result = call("OilPaintFilter", {Argument::object(picture), Argument::integer(kBrush),
                                                      Argument::integer(kHighestLevel), Argument::object(mask),
                                                      Argument::object(object)});
        watch.on = false;
        return result;
    }
    // The buffers that one call refusing none takes, whichever form the handler runs.
    int buffersTaken() {
        EXPECT_NE(paintRefusing(0, makeRandomPicture(kWidth, 7, 24, GetParam(), 1), 0, 0), 0u);
        return watch.seen;
    }
};

TEST_P(OilPaintAllocationTest, PassGivesBackEveryBufferItTakes) {
    EXPECT_GE(buffersTaken(), 3);
    EXPECT_EQ(liveBuffers(), 0);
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
            EXPECT_EQ(liveBuffers(), 0) << what;
            EXPECT_TRUE(host().progressCalls(object).empty()) << what;
            EXPECT_EQ(host().openDescriptions(), 0) << what;
            EXPECT_EQ(host().globalLockCount(picture), 0u) << what;
            EXPECT_EQ(host().globalLockCount(mask), 0u) << what;
        }
    }
}

typedef bool (*PlainPass)(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

TEST(OilPaintPassAllocation, EachFormGivesBackItsBuffersAndWritesNothingWhenOneIsRefused) {
    const struct {
        const char* name;
        PlainPass pass;
        int buffers;
    } forms[] = {{"reference", oilPaintPass, 4}, {"sliding", oilPaintSlidingPass, 3}};
    const int32_t height = 4;
    const uint32_t stride = kWidth * 3 + 1;
    std::vector<uint8_t> source(stride * height, 100);
    for (const auto& form : forms) {
        std::vector<uint8_t> result(stride * height, 0xEE);
        const PassRows rows{kWidth, height, 3, source.data(), stride, result.data(), stride};
        watch = Watch{true, 0, 0, {}};
        EXPECT_TRUE(form.pass(rows, kBrush, kHighestLevel, Progress{nullptr, 0})) << form.name;
        watch.on = false;
        EXPECT_EQ(watch.seen, form.buffers) << form.name;
        EXPECT_EQ(liveBuffers(), 0) << form.name;
        for (int refuse = 1; refuse <= form.buffers; ++refuse) {
            std::fill(result.begin(), result.end(), 0xEE);
            watch = Watch{true, 0, refuse, {}};
            EXPECT_FALSE(form.pass(rows, kBrush, kHighestLevel, Progress{nullptr, 0})) << form.name << " " << refuse;
            watch.on = false;
            EXPECT_EQ(result, std::vector<uint8_t>(stride * height, 0xEE)) << form.name << " " << refuse;
            EXPECT_EQ(liveBuffers(), 0) << form.name << " " << refuse;
        }
    }
    watch = Watch{};
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, OilPaintAllocationTest,
                         ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
