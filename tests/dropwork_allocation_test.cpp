// WaterDrops when its occupancy map or its lens tables cannot be had: the drop loop
// linked into this program with its allocations wrapped, so that they can be refused.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dropwork/water_drops.h"
#include "frame/host_binding.h"
#include "tests/support/exact_rows.h"
#include "tests/support/refused_allocations.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// The map holds two 32-bit words per row of this width; no other allocation of a call
// has its size.
constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 13;

bool dropMapSize(size_t size) {
    return size == 2 * sizeof(uint32_t) * kHeight;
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

// The tables of drop sizes 0 to 29, for largest size 30: t * t offsets of 5 bytes for
// each size t; and the directions they share, of the offsets -14 to 14 both ways.
bool lensTablesSize(size_t size) {
    return size == 8555 * sizeof(LensOffset);
}

bool lensDirectionsSize(size_t size) {
    return size == 29 * 29 * sizeof(KeptLensDirection);
}

TEST(LensTables, RefusedTablesOrDirectionsDrawTheSameDropsByTheReference) {
    ExactRows source(kWidth, kHeight, 3, 1);
    std::mt19937 random(5);
    source.randomise(random);
    const Progress none{nullptr, 0};
    for (refused_allocations::WatchedSize watched : {lensTablesSize, lensDirectionsSize}) {
        ExactRows tabled(kWidth, kHeight, 3, 1);
        ExactRows refused(kWidth, kHeight, 3, 1);
        refused_allocations::startWatching(watched, 0);
        ASSERT_TRUE(renderDrops(passRows(source, tabled), 30, 10, none, 0, 17));
        EXPECT_EQ(refused_allocations::seen(), kFasterPasses ? 1 : 0) << "the reference draws without tables";
        EXPECT_EQ(refused_allocations::liveBlocks(), 0);
        refused_allocations::startWatching(watched, 1);
        ASSERT_TRUE(renderDrops(passRows(source, refused), 30, 10, none, 0, 17));
        EXPECT_EQ(refused_allocations::liveBlocks(), 0);
        refused_allocations::stopWatching();

        EXPECT_EQ(firstDifference(tabled, refused), "");
    }
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, WaterDropsRoadTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

}  // namespace
