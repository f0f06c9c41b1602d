// WaterDrops when its occupancy map cannot be had: the drop loop linked into this
// program with its allocations wrapped, so that the map can be refused.
#include <gtest/gtest.h>

#include <vector>

#include "frame/host_binding.h"
#include "tests/support/refused_allocations.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// The map holds one byte per pixel; no other allocation of a call has this size.
constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 13;

bool dropMapSize(size_t size) {
    return size == static_cast<size_t>(kWidth) * kHeight;
}

class WaterDropsRoadTest : public HostTest, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host().beginLoading("Dropwork");
        bindAndRegister(&Host::resolve, kPluginTable);
        host().clearEvents();
    }
    void TearDown() override {
        refused_allocations::stopWatching();
        HostTest::TearDown();
    }
};

TEST_P(WaterDropsRoadTest, FailedDropLoopReleasesEverythingAndGivesNil) {
    for (bool masked : {false, true}) {
        const Handle picture = makeRandomPicture(kWidth, kHeight, 24, GetParam(), 1);
        const Handle mask = masked ? makeUniformPicture(kWidth, kHeight, 24, GetParam(), {0, 0, 0}) : 0;
        const Handle object = progressObject();
        host().clearEvents();
        refused_allocations::startWatching(dropMapSize, 1);
        const Handle result =
            call("WaterDrops", {Argument::object(picture), Argument::integer(30), Argument::integer(10),
                                Argument::object(mask), Argument::object(object)});
        refused_allocations::stopWatching();
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(refused_allocations::seen(), 1);
        EXPECT_TRUE(host().progressCalls(object).empty());
        EXPECT_EQ(host().openDescriptions(), 0);
        EXPECT_EQ(host().globalLockCount(picture), 0u);

        std::vector<int64_t> released;
        for (const auto& event : host().events()) {
            if (event.entryPoint == "unlockPictureDescription") released.push_back(event.arguments[0]);
        }
        ASSERT_EQ(released.size(), masked ? 3u : 2u);
        const Handle newPicture = static_cast<Handle>(released.back());
        EXPECT_EQ(std::vector<int64_t>(released.begin(), released.end() - 1),
                  masked ? (std::vector<int64_t>{mask, picture}) : (std::vector<int64_t>{picture}));
        EXPECT_TRUE(untouchedNewPicture(newPicture));
    }
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, WaterDropsRoadTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
