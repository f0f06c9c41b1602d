// Swirlwork loaded as the host loads it: registration, Twirl and SurfaceWave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using standin::PictureFaults;

const char* const kSurfaceWaveDeclaration =
    "SurfaceWave(src as Picture,waves as Double,mask as Picture,progress as IProgressHandler) as Picture";
const char* const kTwirlDeclaration =
    "Twirl(src as Picture,angle as Double,mask as Picture,progress as IProgressHandler) as Picture";

std::vector<int64_t> argumentsOfFirst(const std::string& name) {
    for (const auto& event : Host::instance().events()) {
        if (event.entryPoint == name) return event.arguments;
    }
    return {};
}

int countEvents(const std::string& name) {
    int count = 0;
    for (const auto& event : Host::instance().events()) count += event.entryPoint == name;
    return count;
}

// ---- registration

class SwirlworkRegistration : public HostTest {};

TEST_F(SwirlworkRegistration, RegistersSurfaceWaveThenTwirlFromHostVersion5_5) {
    const struct {
        double version;
        bool registers;
    } cases[] = {{5.4, false}, {5.5, true}, {2008.0, true}};
    for (const auto& c : cases) {
        host().reset();
        host().version = c.version;
        FreshPlugin plugin("Swirlwork");
        ASSERT_EQ(countEvents("RegisterPluginVersion"), 1);
        EXPECT_EQ(host().eventNames().front(), "RegisterPluginVersion");
        EXPECT_EQ(argumentsOfFirst("RegisterPluginVersion"), std::vector<int64_t>{8});
        if (!c.registers) {
            EXPECT_TRUE(host().registrations().empty()) << c.version;
            EXPECT_EQ(countEvents("resolve REALLockPictureDescription"), 0);
            continue;
        }
        const auto& registered = host().registrations();
        ASSERT_EQ(registered.size(), 2u) << c.version;
        EXPECT_STREQ(registered[0].record.declaration, kSurfaceWaveDeclaration);
        EXPECT_STREQ(registered[1].record.declaration, kTwirlDeclaration);
        for (const auto& method : registered) {
            EXPECT_EQ(method.plugin, "Swirlwork");
            EXPECT_NE(method.record.handler, nullptr);
            EXPECT_EQ(method.record.setter, nullptr);
            EXPECT_EQ(method.record.reserved, 0u);
        }
        EXPECT_EQ(countEvents("resolve REALLockPictureDescription"), 1);
    }
}

TEST_F(SwirlworkRegistration, HostWithoutVersionQueryGetsOnlyThePluginVersion) {
    host().withdraw("REALGetRBVersion");
    FreshPlugin plugin("Swirlwork");
    EXPECT_EQ(host().eventNames(), std::vector<std::string>{"RegisterPluginVersion"});
    EXPECT_TRUE(host().registrations().empty());
}

TEST_F(SwirlworkRegistration, HostWithoutPluginRegisterMethodIsAskedAgainForEachRecord) {
    host().withdraw("PluginRegisterMethod");
    FreshPlugin plugin("Swirlwork");
    EXPECT_TRUE(host().registrations().empty());
    EXPECT_EQ(countEvents("resolve PluginRegisterMethod"), 2);
}

TEST_F(SwirlworkRegistration, HostWithoutRegisterPluginVersionStillGetsTheMethods) {
    host().withdraw("RegisterPluginVersion");
    FreshPlugin plugin("Swirlwork");
    EXPECT_EQ(host().registrations().size(), 2u);
}

// ---- calling the methods

class SwirlworkTest : public PluginTest {
protected:
    SwirlworkTest() : PluginTest("Swirlwork") {}

    Handle twirl(Handle source, double angle, Handle mask = 0, Handle progress = 0) {
        return call("Twirl", {Argument::object(source), Argument::real(angle), Argument::object(mask),
                              Argument::object(progress)});
    }
    Handle surfaceWave(Handle source, double waves, Handle mask = 0, Handle progress = 0) {
        return call("SurfaceWave", {Argument::object(source), Argument::real(waves), Argument::object(mask),
                                    Argument::object(progress)});
    }

};

// What the two distortions share: the handler road.
struct Distortion {
    const char* method;
    double parameter;
    Storage storage;
};

class DistortionTest : public SwirlworkTest, public ::testing::WithParamInterface<Distortion> {
protected:
    Handle run(Handle source, Handle mask = 0, Handle progress = 0) {
        const Distortion& d = GetParam();
        return call(d.method, {Argument::object(source), Argument::real(d.parameter), Argument::object(mask),
                               Argument::object(progress)});
    }
    Storage storage() const { return GetParam().storage; }
    Handle source(int32_t width = 37, int32_t height = 29) {
        return makeRandomPicture(width, height, 32, storage(), 11);
    }
};

TEST_P(DistortionTest, NilSourceAsksTheHostNothing) {
    EXPECT_EQ(run(0, 0, progressObject()), 0u);
    EXPECT_TRUE(host().eventNames().empty());
}

TEST_P(DistortionTest, RefusesEveryDepthButThirtyTwo) {
    for (uint32_t depth : {8u, 16u, 24u}) {
        const Handle object = progressObject();
        EXPECT_EQ(run(makeRandomPicture(8, 8, depth, storage(), depth), 0, object), 0u) << depth;
        EXPECT_TRUE(host().progressCalls(object).empty());
    }
    EXPECT_NE(run(source()), 0u);
}

TEST_P(DistortionTest, ReportsEveryTwentiethRowThenTheTotal) {
    const Handle object = progressObject();
    const Handle result = run(source(13, 100), 0, object);
    ASSERT_NE(result, 0u);
    EXPECT_EQ(host().progressCalls(object),
              (ProgressCalls{{0, 100}, {20, 100}, {40, 100}, {60, 100}, {80, 100}, {100, 100}}));
    EXPECT_EQ(host().pictureDepth(result), 32);
}

TEST_P(DistortionTest, ObjectWithoutTheInterfaceGetsNoCalls) {
    const Handle picture = source();
    const Handle object = host().createObject(false);
    const Handle result = run(picture, 0, object);
    EXPECT_TRUE(host().progressCalls(object).empty());
    EXPECT_EQ(pictureHash(result), pictureHash(run(picture)));
}

TEST_P(DistortionTest, ReleasesMaskThenSourceThenResult) {
    const Handle picture = source();
    const Handle mask = makeUniformPicture(37, 29, 24, storage(), {0, 0, 0});
    const Handle result = run(picture, mask, progressObject());
    std::vector<int64_t> released;
    for (const auto& event : host().events()) {
        if (event.entryPoint == "unlockPictureDescription") released.push_back(event.arguments[0]);
    }
    EXPECT_EQ(released, (std::vector<int64_t>{mask, picture, result}));
    EXPECT_EQ(host().eventNames().back(), "OnProgress") << "the final report comes after the result is unlocked";
}

TEST_P(DistortionTest, BlackMaskGivesTheUnmaskedResult) {
    const Handle picture = source();
    for (uint32_t depth : {24u, 32u}) {
        const Handle black = makeUniformPicture(40, 30, depth, storage(), {0, 0, 0, 255});
        EXPECT_EQ(pictureHash(run(picture, black)), pictureHash(run(picture))) << depth;
    }
}

TEST_P(DistortionTest, UnsuitableOrUnmappableMaskLeavesTheNewPictureUnwritten) {
    const Handle picture = source();
    PictureFaults deep;
    deep.describedDepth = 16;
    PictureFaults broken;
    broken.unmappable = true;
    const Handle masks[] = {
        host().createPicture(36, 29, 32, storage()),          // one pixel narrower
        host().createPicture(37, 28, 24, storage()),          // one row lower
        host().createPicture(37, 29, 32, storage(), deep),    // described as 16 bits
        host().createPicture(37, 29, 8, storage()),           // 8 bits
        host().createPicture(37, 29, 24, storage(), broken),  // cannot be mapped
    };
    for (Handle mask : masks) {
        const Handle object = progressObject();
        const Handle result = run(picture, mask, object);
        ASSERT_NE(result, 0u);
        EXPECT_TRUE(untouchedNewPicture(result)) << mask;
        EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{29, 29}}));
    }
}

TEST_P(DistortionTest, WiderMaskIsReadRowByRowWithItsOwnStride) {
    const Handle picture = source();
    // White under the picture in even rows; white beyond it in odd rows.
    const Handle striped = makePicture(47, 35, 24, storage(), [](int32_t x, int32_t y, uint8_t* p) {
        p[0] = p[1] = p[2] = ((y % 2 == 0) == (x < 37)) ? 255 : 0;
    });
    const Handle evenRowsWhite = makePicture(37, 29, 32, storage(), [](int32_t, int32_t y, uint8_t* p) {
        p[0] = p[1] = p[2] = y % 2 == 0 ? 255 : 0;
    });
    EXPECT_EQ(pictureHash(run(picture, striped)), pictureHash(run(picture, evenRowsWhite)));
}

TEST_P(DistortionTest, HostFaultsGiveNilAndReleaseEverything) {
    expectHostFaultsGiveNil(37, 29, 32, storage(), [&](Handle picture, Handle object) { return run(picture, 0, object); });
}

TEST_P(DistortionTest, LeavesTheSourceAsItWas) {
    const Handle picture = source();
    const uint64_t before = pictureHash(picture);
    run(picture, makeUniformPicture(37, 29, 24, storage(), {9, 99, 199}));
    EXPECT_EQ(pictureHash(picture), before);
}

TEST_F(SwirlworkTest, ZeroImageSizeInAPackedHeaderReadsLikeTheStandardStride) {
    PictureFaults zero;
    zero.sizeImage = 0;
    const Handle normal = makeRandomPicture(37, 29, 32, Storage::Packed, 9);
    const Handle unsized = host().createPicture(37, 29, 32, Storage::Packed, zero);
    {
        standin::PixelAccess from(normal), to(unsized);
        for (int32_t y = 0; y < 29; ++y) std::copy(from.row(y), from.row(y) + from.rowStride(), to.row(y));
    }
    EXPECT_EQ(pictureHash(twirl(unsized, 45.0)), pictureHash(twirl(normal, 45.0)));
    EXPECT_EQ(pictureHash(surfaceWave(unsized, 2.0)), pictureHash(surfaceWave(normal, 2.0)));
}

std::vector<Distortion> distortions() {
    std::vector<Distortion> cases;
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        cases.push_back({"Twirl", 90.0, storage});
        cases.push_back({"SurfaceWave", 3.0, storage});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Both, DistortionTest, ::testing::ValuesIn(distortions()), [](const auto& test) {
    return std::string(test.param.method) + storageName(test.param.storage);
});

// ---- Twirl

class TwirlTest : public SwirlworkTest, public ::testing::WithParamInterface<Storage> {
protected:
    Storage storage() const { return GetParam(); }
    // Bytes 0 and 1 are x and y, so a bilinear sample shows the sampled position.
    Handle gradient(int32_t width, int32_t height) {
        return makePicture(width, height, 32, storage(), [](int32_t x, int32_t y, uint8_t* p) {
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
            p[3] = (x + y) % 2 == 0 ? 255 : 0;
        });
    }
};

TEST_P(TwirlTest, NoTurnOnASquareIsTheSource) {
    const Handle picture = makeRandomPicture(64, 64, 32, storage(), 3);
    EXPECT_EQ(countDifferentPixels(twirl(picture, 0.0), picture, 4), 0);
}

TEST_P(TwirlTest, HandComputedPixels) {
    const Handle square = gradient(100, 100);
    const Handle turned = twirl(square, 90.0);
    // (60, 50): dx 10, t 0.8, turn 0.32 pi; u = 50 + 10 cos = 55.358, v = 50 + 10 sin = 58.443;
    // the fourth byte mixes 0, 255, 255, 0 as 255 (0.358 * 0.557 + 0.642 * 0.443) = 123.4.
    EXPECT_EQ(pixelBytes(turned, 60, 50), (std::vector<uint8_t>{55, 58, 7, 123}));
    // (99, 50) lies inside: u = 98.99999 samples between columns 98 and 99.
    EXPECT_EQ(pixelBytes(turned, 99, 50)[0], 98);
    // The rim and everything beyond it is copied.
    for (auto [x, y] : {std::pair{0, 50}, {0, 0}, {99, 0}, {0, 99}, {99, 99}}) {
        EXPECT_EQ(pixelBytes(turned, x, y), pixelBytes(square, x, y)) << x << "," << y;
    }

    // A 200 x 100 picture: ky = 2; (100, 0) is on the rim, (100, 1) just inside, where
    // the fourth byte mixes a 0 with 6 % of its 255 neighbour.
    const Handle wide = gradient(200, 100);
    const Handle wideTurned = twirl(wide, 90.0);
    EXPECT_EQ(pixelBytes(wideTurned, 100, 0), pixelBytes(wide, 100, 0));
    EXPECT_EQ(pixelBytes(wideTurned, 100, 1), (std::vector<uint8_t>{100, 1, 7, 15}));
}

TEST_P(TwirlTest, NeighboursBeyondTheLastColumnOrRowReadAsZero) {
    const Handle grey = makeUniformPicture(10, 10, 32, storage(), {200, 200, 200, 200});
    const Handle turned = twirl(grey, 90.0);
    // (9, 4): u = 9.0436, so 4.4 % of the sample comes from column 10: 200 * 0.9564 = 191.3.
    EXPECT_EQ(pixelBytes(turned, 9, 4), (std::vector<uint8_t>{191, 191, 191, 191}));
    // (6, 9): v = 9.0436 reaches row 10 in the same way.
    EXPECT_EQ(pixelBytes(turned, 6, 9), (std::vector<uint8_t>{191, 191, 191, 191}));
}

TEST_P(TwirlTest, WhiteMaskKeepsTheSourceOneLevelLowerInsideAndExactlyOutside) {
    const Handle picture = makeUniformPicture(20, 20, 32, storage(), {255, 128, 1, 60});
    const Handle white = makeUniformPicture(20, 20, 24, storage(), {255, 255, 255});
    const Handle result = twirl(picture, 45.0, white);
    EXPECT_EQ(pixelBytes(result, 10, 10), (std::vector<uint8_t>{254, 127, 0, 60}));
    EXPECT_EQ(pixelBytes(result, 0, 0), (std::vector<uint8_t>{255, 128, 1, 60}));
}

TEST_P(TwirlTest, RefusesATurnThatIsNotAFiniteNumber) {
    const Handle picture = makeRandomPicture(9, 9, 32, storage(), 1);
    host().clearEvents();
    for (double angle : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 1e308}) {
        EXPECT_EQ(twirl(picture, angle, 0, progressObject()), 0u) << angle;
    }
    EXPECT_TRUE(host().eventNames().empty());
    EXPECT_NE(twirl(picture, 1e300), 0u) << "a huge finite turn is still a turn";
}

TEST_P(TwirlTest, GoldenPicture) {
    const Handle picture = makeRandomPicture(97, 61, 32, storage(), 2024);
    const Handle mask = makeRandomPicture(101, 64, 24, storage(), 77);
    // Pinned per build: the C runtimes' sin and cos may differ in the last bit.
#ifdef _WIN32
    const uint64_t expected[] = {15860827981009437483ull, 12593640693697191705ull};
#else
    const uint64_t expected[] = {15860827981009437483ull, 12593640693697191705ull};
#endif
    EXPECT_EQ(pictureHash(twirl(picture, 137.5)), expected[0]);
    EXPECT_EQ(pictureHash(twirl(picture, -720.25, mask)), expected[1]);
}

TEST_P(TwirlTest, WritesEveryByteOfEveryPixel) {
    const Handle picture = makeRandomPicture(31, 17, 32, storage(), 4);
    expectEveryColourWritten([&] { return twirl(picture, 120.0); }, FourthByte::Written);
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, TwirlTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

// ---- SurfaceWave

class SurfaceWaveTest : public SwirlworkTest, public ::testing::WithParamInterface<Storage> {
protected:
    Storage storage() const { return GetParam(); }
};

std::vector<uint8_t> average(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return {static_cast<uint8_t>((a[0] + b[0]) >> 1), static_cast<uint8_t>((a[1] + b[1]) >> 1),
            static_cast<uint8_t>((a[2] + b[2]) >> 1)};
}

std::vector<uint8_t> firstThree(std::vector<uint8_t> bytes) {
    bytes.resize(3);
    return bytes;
}

TEST_P(SurfaceWaveTest, HandComputedPixels) {
    // 400 x 300 and 10 waves: centre (200, 150), half-diagonal 250, 14.4 degrees a pixel, amplitude 25.
    const Handle picture = makeRandomPicture(400, 300, 32, storage(), 8);
    const Handle white = makeUniformPicture(400, 300, 32, storage(), {255, 255, 255, 255});
    const Handle waved = surfaceWave(picture, 10.0);
    const Handle masked = surfaceWave(picture, 10.0, white);
    auto at = [&](Handle h, int32_t x, int32_t y) { return firstThree(pixelBytes(h, x, y)); };

    // (205, 150): r 5, phase 72 degrees, A = 25 sin 72 = 23.78 along the column: paired with (205, 173).
    EXPECT_EQ(at(waved, 205, 150), average(at(picture, 205, 150), at(picture, 205, 173)));
    // (195, 150): direction 270 degrees, paired with (195, 126).
    EXPECT_EQ(at(waved, 195, 150), average(at(picture, 195, 150), at(picture, 195, 126)));
    // Phase 0 at r 100 and at the centre: the pixel is paired with itself.
    EXPECT_EQ(at(waved, 300, 150), at(picture, 300, 150));
    EXPECT_EQ(at(waved, 200, 150), at(picture, 200, 150));
    // (3, 21): phase 150, direction 236, paired with (-3, 10) outside: the source, mask or not.
    EXPECT_EQ(at(waved, 3, 21), at(picture, 3, 21));
    EXPECT_EQ(at(masked, 3, 21), at(picture, 3, 21));
    // Where the pair is inside, white gives (255 * s) >> 8.
    const auto source = at(picture, 205, 150);
    EXPECT_EQ(at(masked, 205, 150), (std::vector<uint8_t>{static_cast<uint8_t>(source[0] * 255 >> 8),
                                                         static_cast<uint8_t>(source[1] * 255 >> 8),
                                                         static_cast<uint8_t>(source[2] * 255 >> 8)}));
    EXPECT_TRUE(byteUntouched(waved, 3)) << "the fourth byte keeps what the new picture held";
}

TEST_P(SurfaceWaveTest, UniformColourStaysUniform) {
    const Handle picture = makeUniformPicture(51, 37, 32, storage(), {10, 130, 250, 0});
    const Handle waved = surfaceWave(picture, 4.5);
    EXPECT_EQ(countDifferentPixels(waved, picture, 3), 0);
}

TEST_P(SurfaceWaveTest, RefusesWavesThatGiveNoPhase) {
    const Handle picture = makeRandomPicture(9, 9, 32, storage(), 1);
    host().clearEvents();
    for (double waves : {0.0, -1.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 5965232.5, 1e10}) {
        EXPECT_EQ(surfaceWave(picture, waves, 0, progressObject()), 0u) << waves;
    }
    EXPECT_TRUE(host().eventNames().empty());
}

TEST_P(SurfaceWaveTest, ExtremeAcceptedWavesStayDefined) {
    const Handle picture = makeRandomPicture(64, 48, 32, storage(), 1);
    EXPECT_NE(surfaceWave(picture, 5965232.0), 0u);
    // The amplitude overflows to infinity: every pair lies outside and the source is kept.
    EXPECT_EQ(countDifferentPixels(surfaceWave(picture, 1e-310), picture, 3), 0);
}

TEST_P(SurfaceWaveTest, GoldenPicture) {
    const Handle picture = makeRandomPicture(97, 61, 32, storage(), 2024);
    const Handle mask = makeRandomPicture(101, 64, 32, storage(), 77);
    // Pinned per build: the C runtimes' sin, cos and atan2 may differ in the last bit.
#ifdef _WIN32
    const uint64_t expected[] = {6428165608760778761ull, 1790701335673435935ull};
#else
    const uint64_t expected[] = {6428165608760778761ull, 1790701335673435935ull};
#endif
    EXPECT_EQ(pictureHash(surfaceWave(picture, 3.7)), expected[0]);
    EXPECT_EQ(pictureHash(surfaceWave(picture, 0.6, mask)), expected[1]);
}

TEST_P(SurfaceWaveTest, WritesEveryColourByteAndNoFourthByte) {
    const Handle picture = makeRandomPicture(31, 17, 32, storage(), 4);
    expectEveryColourWritten([&] { return surfaceWave(picture, 3.0); }, FourthByte::Kept);
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, SurfaceWaveTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

// ---- a host that lacks a service

class WithdrawnEntryPointTest : public SwirlworkRegistration {};

TEST_F(WithdrawnEntryPointTest, LockingFallsBackWithoutREALLockPictureDescription) {
    host().withdraw("REALLockPictureDescription");
    FreshPlugin plugin("Swirlwork");
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        const Handle picture = makeRandomPicture(20, 20, 32, storage, 4);
        const Handle result = call("Twirl", {Argument::object(picture), Argument::real(30.0), Argument::object(0),
                                             Argument::object(0)});
        EXPECT_NE(result, 0u);
    }
    EXPECT_EQ(countEvents("REALLockPictureDescription"), 0);
}

// Slots keep what they found, so each service is withdrawn before its first use.
struct MissingService {
    const char* entryPoint;
    Storage storage;
    bool returnsPicture;
    int descriptionsLeftOpen;
};

const MissingService kMissingServices[] = {
    {"lockPictureDescription", Storage::Section, true, 0},  // REALLockPictureDescription describes sections
    {"lockPictureDescription", Storage::Packed, false, 0},
    {"newPicture", Storage::Section, false, 0},
    {"newPicture", Storage::Packed, false, 0},
    {"unlockPictureDescription", Storage::Section, true, 2},
    {"unlockPictureDescription", Storage::Packed, true, 2},
    {"GetInterfaceRoutine", Storage::Packed, true, 0},
};

TEST_F(WithdrawnEntryPointTest, EachServiceMissingBeforeItsFirstUse) {
    for (const MissingService& missing : kMissingServices) {
        host().reset();
        FreshPlugin plugin("Swirlwork");
        host().withdraw(missing.entryPoint);
        const Handle picture = makeRandomPicture(20, 20, 32, missing.storage, 4);
        const Handle object = progressObject();
        const Handle result = call("Twirl", {Argument::object(picture), Argument::real(30.0), Argument::object(0),
                                             Argument::object(object)});
        const std::string what = std::string(missing.entryPoint) + " " + storageName(missing.storage);
        EXPECT_EQ(result != 0, missing.returnsPicture) << what;
        EXPECT_EQ(host().openDescriptions(), missing.descriptionsLeftOpen) << what;
        EXPECT_EQ(host().globalLockCount(picture), 0u) << what << ": GlobalUnlock happens regardless";
        const bool reports = result != 0 && std::string(missing.entryPoint) != "GetInterfaceRoutine";
        EXPECT_EQ(host().progressCalls(object).empty(), !reports) << what;
    }
    host().reset();
}

TEST_F(WithdrawnEntryPointTest, AnEmptySlotAsksTheHostAgain) {
    FreshPlugin plugin("Swirlwork");
    const Handle picture = makeRandomPicture(20, 20, 32, Storage::Section, 4);
    const Handle object = progressObject();
    auto twirlWithProgress = [&] {
        return call("Twirl", {Argument::object(picture), Argument::real(30.0), Argument::object(0),
                              Argument::object(object)});
    };
    host().withdraw("GetInterfaceRoutine");
    EXPECT_NE(twirlWithProgress(), 0u);
    EXPECT_TRUE(host().progressCalls(object).empty());
    host().restore("GetInterfaceRoutine");
    EXPECT_NE(twirlWithProgress(), 0u);
    EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{0, 20}, {20, 20}}));
}

}  // namespace
