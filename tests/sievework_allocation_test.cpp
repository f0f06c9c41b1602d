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

// The work buffers of a pass over levels 0 to 254: 255 counts, three times 255 sums.
constexpr int32_t kHighestLevel = 254;
constexpr size_t kCountsBytes = kHighestLevel + 1;
constexpr size_t kSumsBytes = (kHighestLevel + 1) * sizeof(uint32_t);
constexpr int kWorkBuffers = 4;

// Only the test's own thread allocates while watching; no other allocation of the
// program has these sizes during a filter call.
struct Watch {
    bool on;
    int seen;
    int refuse;  // the 1-based allocation to refuse, 0 for none
    void* live[kWorkBuffers];
};
Watch watch;

bool watched(size_t size) {
    return watch.on && (size == kCountsBytes || size == kSumsBytes);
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
        const Handle result = call("OilPaintFilter", {Argument::object(picture), Argument::integer(2),
                                                      Argument::integer(kHighestLevel), Argument::object(mask),
                                                      Argument::object(object)});
        watch.on = false;
        return result;
    }
};

TEST_P(OilPaintAllocationTest, PassTakesFourBuffersAndGivesThemBack) {
    const Handle picture = makeRandomPicture(9, 7, 24, GetParam(), 1);
    EXPECT_NE(paintRefusing(0, picture, 0, 0), 0u);
    EXPECT_EQ(watch.seen, kWorkBuffers);
    EXPECT_EQ(liveBuffers(), 0);
}

TEST_P(OilPaintAllocationTest, RefusedBufferGivesNilAndReleasesEverything) {
    for (bool masked : {false, true}) {
        for (int refuse = 1; refuse <= kWorkBuffers; ++refuse) {
            const Handle picture = makeRandomPicture(9, 7, 32, GetParam(), 2);
            const Handle mask = masked ? makeRandomPicture(9, 7, 24, GetParam(), 3) : 0;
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

TEST(OilPaintPassAllocation, RefusedBufferWritesNothing) {
    const int32_t width = 5, height = 4;
    const uint32_t stride = width * 3 + 1;
    std::vector<uint8_t> source(stride * height, 100);
    for (int refuse = 1; refuse <= kWorkBuffers; ++refuse) {
        std::vector<uint8_t> result(stride * height, 0xEE);
        const PassRows rows{width, height, 3, source.data(), stride, result.data(), stride};
        watch = Watch{true, 0, refuse, {}};
        EXPECT_FALSE(oilPaintPass(rows, 1, kHighestLevel, Progress{nullptr, 0})) << refuse;
        watch.on = false;
        EXPECT_EQ(result, std::vector<uint8_t>(stride * height, 0xEE)) << refuse;
        EXPECT_EQ(liveBuffers(), 0) << refuse;
    }
    watch = Watch{};
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, OilPaintAllocationTest,
                         ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
