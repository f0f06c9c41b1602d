// Every filter gives the same picture and the same progress calls on one worker thread,
// on a few and on every core: through the host for the methods whose passes are all
// row by row, and on WaterDrops's passes directly with one seed.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dropwork/water_drops.h"
#include "frame/mask_blend.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Thread counts to compare, 0 for every core.
const int kThreadCounts[] = {1, 2, 3, 7, 0};

struct Size {
    int32_t width;
    int32_t height;
};

// Large enough to share out among every core of the machines the tests run on, and
// a picture of few rows.
const Size kSizes[] = {{1031, 997}, {70001, 3}};

// Holds only the parameters between the source picture and the mask; the test itself adds the
// source in front and the mask and progress object behind.
struct MethodCase {
    const char* plugin;
    const char* method;
    uint32_t depth;
    std::vector<Argument> parameters;
};

std::vector<MethodCase> methodCases() {
    std::vector<MethodCase> cases = {
        {"Swirlwork", "Twirl", 32, {Argument::real(90.0)}},
        {"Swirlwork", "SurfaceWave", 32, {Argument::real(10.0)}},
    };
    for (uint32_t depth : {24u, 32u}) {
        for (int32_t method : {0, 1, 2})
            cases.push_back({"Sievework", "RankOrderFilter", depth, {Argument::integer(method)}});
        cases.push_back({"Sievework", "OilPaintFilter", depth, {Argument::integer(1), Argument::integer(255)}});
        cases.push_back({"Sievework", "RedEyeReduction", depth, {Argument::integer(40)}});
    }
    // Larger brushes take another form, whose bands start with the rows above them.
    cases.push_back({"Sievework", "OilPaintFilter", 24, {Argument::integer(3), Argument::integer(255)}});
    return cases;
}

// GoogleTest finds this overload by its name and the argument's namespace, and uses it to describe
// the case in its messages.
void PrintTo(const MethodCase& c, std::ostream* out) {
    *out << c.method << " at " << c.depth << " bits";
}

class ThreadCountTest : public PluginTest, public ::testing::WithParamInterface<MethodCase> {
protected:
    // GetParam is static and GoogleTest sets the parameter before it builds the fixture, so it can
    // be read here while the base class is still being constructed.
    ThreadCountTest() : PluginTest(GetParam().plugin) {}
    // Lifts the cap again so that it does not carry over to later tests. This runs even when an
    // ASSERT ends the test body early.
    void TearDown() override {
        capThreads(0);
        PluginTest::TearDown();
    }
};

struct Outcome {
    uint64_t picture;
    ProgressCalls progress;
};

TEST_P(ThreadCountTest, EveryThreadCountGivesThePictureAndProgressOfOne) {
    const MethodCase& c = GetParam();
    for (const Size size : kSizes) {
        const Handle source = makeRandomPicture(size.width, size.height, c.depth, Storage::Section, 1);
        // A mask of 0s and 255s in both red and the other bytes, and some grey.
        const Handle mask =
            makePicture(size.width + 1, size.height, 24, Storage::Packed, [](int32_t x, int32_t y, uint8_t* pixel) {
                // Pixel (0, 0) gives 0 and becomes 0; (1, 0) gives 7 % 3 = 1 with an odd sum and
                // becomes 255; (1, 1) gives 20 % 3 = 2 with an even sum and becomes 90.
                const uint8_t level = static_cast<uint8_t>((x * 7 + y * 13) % 3 == 0 ? 0 : (x + y) % 2 ? 255 : 90);
                pixel[0] = pixel[1] = pixel[2] = level;
            });
        std::vector<Argument> arguments = {Argument::object(source)};
        arguments.insert(arguments.end(), c.parameters.begin(), c.parameters.end());
        for (bool masked : {false, true}) {
            if (!masked && std::string(c.method) == "RedEyeReduction") continue;
            std::vector<Outcome> outcomes;
            for (int threads : kThreadCounts) {
                capThreads(threads);
                // Each run gets a progress object of its own, because the calls are later read
                // back by object and runs must not mix.
                const Handle object = progressObject();
                std::vector<Argument> call_arguments = arguments;
                // Handle 0 stands for no mask. The order of the arguments is source, parameters,
                // mask, progress.
                call_arguments.push_back(Argument::object(masked ? mask : 0));
                call_arguments.push_back(Argument::object(object));
                const Handle result = call(c.method, call_arguments);
                ASSERT_NE(result, 0u);
                outcomes.push_back({pictureHash(result), host().progressCalls(object)});
            }
            // Outcomes are in the order of kThreadCounts, so outcomes[0] is the run on one thread
            // and serves as the reference. A new count belongs after that first entry.
            for (size_t i = 1; i < outcomes.size(); ++i) {
                const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                         (masked ? " masked" : "") + ", threads " + std::to_string(kThreadCounts[i]);
                EXPECT_EQ(outcomes[i].picture, outcomes[0].picture) << what;
                EXPECT_EQ(outcomes[i].progress, outcomes[0].progress) << what;
            }
            // Without this, filters that never reported would pass, since two empty lists are
            // equal.
            EXPECT_FALSE(outcomes[0].progress.empty());
        }
    }
}

// Test names must be unique and made of letters, digits and underscores. The integers tell apart
// cases of one method and depth, as in OilPaintFilterBits24_1_255 and OilPaintFilterBits24_3_255;
// real parameters are left out, so Twirl is just TwirlBits32.
INSTANTIATE_TEST_SUITE_P(Methods, ThreadCountTest, ::testing::ValuesIn(methodCases()), [](const auto& test) {
    const MethodCase& c = test.param;
    std::string name = std::string(c.method) + "Bits" + std::to_string(c.depth);
    for (const Argument& parameter : c.parameters) {
        if (parameter.kind == Argument::Kind::Integer)
            name += "_" + std::to_string(static_cast<int32_t>(parameter.word));
    }
    return name;
});

// ---- WaterDrops: the copy and the mask blend run on the workers, the drops on the caller;
// every report comes on the caller's thread

ProgressCalls recordedCalls;
// Kept at file scope because recordProgress is passed as a plain function and can capture nothing.
// dropsUnderMask resets all three before each run.
int callsOnOtherThreads = 0;
std::thread::id callingThread;

void recordProgress(HostHandle, int32_t value, int32_t total) {
    recordedCalls.push_back({value, total});
    // The comparison adds 1 for a report from another thread and 0 otherwise; the sum is checked
    // once both passes are over.
    callsOnOtherThreads += std::this_thread::get_id() != callingThread;
}

struct DropsOutcome {
    std::vector<uint8_t> result;
    ProgressCalls progress;
};

DropsOutcome dropsUnderMask(const std::vector<uint8_t>& source, const std::vector<uint8_t>& mask, Size size,
                            uint32_t bytesPerPixel) {
    // The known filler also covers the two spare bytes at the end of each row, so a write there
    // that differs between thread counts makes the results unequal.
    DropsOutcome outcome{std::vector<uint8_t>(source.size(), 0xC3), {}};
    const uint32_t stride = size.width * bytesPerPixel + 2;
    const PassRows rows{size.width,
                        size.height,
                        {source.data(), stride, bytesPerPixel},
                        {outcome.result.data(), stride, bytesPerPixel},
                        {mask.data(), static_cast<uint32_t>(size.width * 3), 3}};
    recordedCalls.clear();
    callsOnOtherThreads = 0;
    callingThread = std::this_thread::get_id();
    const Progress progress{recordProgress, 1};
    // Both passes report against one total. For 997 rows it is 2054: renderDrops has the first 997
    // + 60 = 1057 steps, and the blend starts at 1057 with one step left for each row.
    const int32_t total = 2 * size.height + 60;
    // The last argument is the fixed seed; with a changing one the runs would draw different drops
    // and could not be compared.
    EXPECT_TRUE(renderDrops(rows, 20, 60, progress, total, 12345));
    maskBlendPass(rows, progress, size.height + 60, total);
    outcome.progress = recordedCalls;
    EXPECT_EQ(callsOnOtherThreads, 0);
    return outcome;
}

TEST(WaterDropsThreadCount, EveryThreadCountGivesThePictureAndProgressOfOne) {
    std::mt19937 random(5);
    for (const Size size : kSizes) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            std::vector<uint8_t> source((size.width * bytesPerPixel + 2) * size.height);
            std::vector<uint8_t> mask(size.width * 3 * size.height);
            for (uint8_t& byte : source) byte = static_cast<uint8_t>(random());
            // About a third of the mask bytes are forced to 0, a value that plain random bytes
            // would seldom give.
            for (uint8_t& byte : mask) byte = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
            std::vector<DropsOutcome> outcomes;
            for (int threads : kThreadCounts) {
                capThreads(threads);
                outcomes.push_back(dropsUnderMask(source, mask, size, bytesPerPixel));
            }
            // This test has no fixture to lift the cap, so it does so itself before the
            // comparisons.
            capThreads(0);
            for (size_t i = 1; i < outcomes.size(); ++i) {
                EXPECT_TRUE(outcomes[i].result == outcomes[0].result) << "threads " << kThreadCounts[i];
                EXPECT_EQ(outcomes[i].progress, outcomes[0].progress) << "threads " << kThreadCounts[i];
            }
        }
    }
}

}  // namespace
