// What crosses between the host and a handler: the host's floating-point state, which
// must neither change a picture nor come back changed, and the exceptions of a host's
// progress routine, which must never unwind through a plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace testing_support;
using standin::FloatingPointControls;

// ---- the filters' golden-picture calls

Handle source(uint32_t depth, Storage storage) {
    return makeRandomPicture(97, 61, depth, storage, 2024);
}

Handle mask(uint32_t depth, Storage storage) {
    return makeRandomPicture(101, 64, depth, storage, 77);
}

// Random, with red 0 in two pixels of three: the pixels RedEyeReduction works on.
Handle redEyeMask(uint32_t depth, Storage storage) {
    std::mt19937 bytes(77);
    return makePicture(101, 64, depth, storage, [&](int32_t x, int32_t, uint8_t* p) {
        for (uint32_t k = 0; k < depth / 8; ++k) p[k] = static_cast<uint8_t>(bytes());
        if (x % 3 != 0) p[2] = 0;
    });
}

// One filter call; its arguments make their pictures afresh and end with the progress object.
struct FilterCall {
    const char* name;
    const char* method;
    std::function<std::vector<Argument>(Handle progress)> arguments;
};

Argument picture(Handle handle) {
    return Argument::object(handle);
}

std::vector<FilterCall> goldenCalls() {
    const Storage section = Storage::Section;
    const Storage packed = Storage::Packed;
    auto integer = &Argument::integer;
    auto real = &Argument::real;
    return {
        {"WaterDrops24", "WaterDrops",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(24, section)), integer(60), integer(40), picture(0),
                                          picture(p)};
         }},
        {"WaterDrops32Masked", "WaterDrops",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, packed)), integer(60), integer(40),
                                          picture(mask(24, packed)), picture(p)};
         }},
        {"Twirl", "Twirl",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, section)), real(137.5), picture(0), picture(p)};
         }},
        {"TwirlMasked", "Twirl",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, packed)), real(-720.25), picture(mask(24, packed)),
                                          picture(p)};
         }},
        {"SurfaceWave", "SurfaceWave",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, packed)), real(3.7), picture(0), picture(p)};
         }},
        {"SurfaceWaveMasked", "SurfaceWave",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, section)), real(0.6), picture(mask(32, packed)),
                                          picture(p)};
         }},
        {"RankOrderMiddle24Masked", "RankOrderFilter",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(24, section)), integer(2), picture(mask(32, packed)),
                                          picture(p)};
         }},
        {"RankOrderMinimum32", "RankOrderFilter",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, packed)), integer(0), picture(0), picture(p)};
         }},
        {"RedEye24", "RedEyeReduction",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(24, packed)), integer(100), picture(redEyeMask(32, packed)),
                                          picture(p)};
         }},
        {"RedEye32", "RedEyeReduction",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, section)), integer(-60), picture(redEyeMask(24, section)),
                                          picture(p)};
         }},
        {"OilPaint24", "OilPaintFilter",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(24, section)), integer(5), integer(255), picture(0),
                                          picture(p)};
         }},
        {"OilPaint32Masked", "OilPaintFilter",
         [=](Handle p) {
             return std::vector<Argument>{picture(source(32, packed)), integer(4), integer(77),
                                          picture(mask(24, packed)), picture(p)};
         }},
    };
}

FilterCall goldenCall(const std::string& name) {
    for (const FilterCall& filter : goldenCalls()) {
        if (filter.name == name) return filter;
    }
    ADD_FAILURE() << "no golden call " << name;
    return goldenCalls().front();
}

// All three plug-ins, loaded afresh for each test.
class HostBoundaryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        for (const char* name : {"Dropwork", "Swirlwork", "Sievework"}) {
            plugins_.push_back(std::make_unique<FreshPlugin>(name));
        }
        host().clearEvents();
    }
    void TearDown() override {
        HostTest::TearDown();
        plugins_.clear();
    }

    Handle run(const FilterCall& filter, Handle progress) { return call(filter.method, filter.arguments(progress)); }

private:
    std::vector<std::unique_ptr<FreshPlugin>> plugins_;
};

// ---- the host's floating-point state

struct HostState {
    const char* name;
    FloatingPointControls controls;
};

// x87 control words: exception masks in bits 0-5, precision in bits 8-9 (0 for 24 bits,
// 2 for 53, 3 for 64), rounding in bits 10-11. MXCSR: masks in bits 7-12, rounding in
// bits 13-14, denormals-are-zero in bit 6, flush-to-zero in bit 15.
const HostState kHostStates[] = {
    {"X87Precision24", {0x007F, 0x1F80}},
    {"X87Precision53", {0x027F, 0x1F80}},
    {"X87Precision64", {0x037F, 0x1F80}},
    {"RoundDown", {0x077F, 0x3F80}},
    {"RoundUp", {0x0B7F, 0x5F80}},
    {"RoundTowardZero", {0x0F7F, 0x7F80}},
    {"FlushToZeroAndDenormalsAreZero", {0x037F, 0x9FC0}},
    // The stand-in host does no floating-point arithmetic of its own while a method
    // runs, so it survives every exception unmasked.
    {"EveryExceptionUnmasked", {0x0340, 0x0000}},
};

// The stand-in host notes every call that comes back with other settings than it was
// called with, and every host routine entered while the host's own were not in force;
// the fixture fails the test on any.
TEST_F(HostBoundaryTest, EveryHostStateGivesTheSamePicturesAndGetsItselfBack) {
    for (const FilterCall& filter : goldenCalls()) {
        for (const HostState& state : kHostStates) {
            Handle expected = 0, found = 0;
            withinOneSecond([&] {
                host().callingFloatingPoint.reset();
                expected = run(filter, progressObject());
                host().callingFloatingPoint = state.controls;
                found = run(filter, progressObject());
                host().callingFloatingPoint.reset();
            });
            ASSERT_NE(expected, 0u) << filter.name;
            ASSERT_NE(found, 0u) << filter.name << " at " << state.name;
            EXPECT_EQ(countDifferentPixels(found, expected, static_cast<uint32_t>(host().pictureDepth(found)) / 8), 0)
                << filter.name << " at " << state.name;
        }
    }
}

// A host's progress routine may call a method itself: each call keeps its own state and
// gives the host's back around its own host routines.
TEST_F(HostBoundaryTest, AMethodCalledFromAProgressRoutineKeepsBothCallsApart) {
    const FilterCall twirl = goldenCall("Twirl");
    const FilterCall rankOrder = goldenCall("RankOrderMiddle24Masked");
    host().callingFloatingPoint = kHostStates[0].controls;
    const Handle expectedInner = run(twirl, progressObject());
    const Handle expectedOuter = run(rankOrder, progressObject());

    // The first inner call's own first report starts the second, one level deeper.
    std::vector<Handle> inner;
    int started = 0;
    host().progressHook = [&](Handle, int32_t, int32_t) {
        if (started < 2) {
            ++started;
            inner.push_back(run(twirl, progressObject()));
        }
    };
    const Handle outer = run(rankOrder, progressObject());
    host().progressHook = nullptr;

    ASSERT_NE(outer, 0u);
    EXPECT_EQ(countDifferentPixels(outer, expectedOuter, 3), 0);
    ASSERT_EQ(inner.size(), 2u);
    for (Handle picture : inner) EXPECT_EQ(countDifferentPixels(picture, expectedInner, 4), 0);
}

// ---- a progress routine that raises

#ifndef _WIN32
struct ProgressFailure {};
#endif

[[noreturn]] void raiseFromProgress() {
#ifdef _WIN32
    // A throw of this program could not even leave it: it and each plug-in carry their own
    // unwinder, which knows only its own module's frames, so the throw ends the program.
    // A host built with Microsoft's compiler throws a structured exception with this code.
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();
#else
    throw ProgressFailure{};
#endif
}

// Which OnProgress call of a filter call throws.
struct RaisingCall {
    const char* name;
    size_t index;  // for the first and the middle call
    bool final;    // the (total, total) call, whatever its index
};

// Every method has a call with a packed mask, so that the mask's global lock counts too.
TEST_F(HostBoundaryTest, ARaisingProgressRoutineGivesNilAndReleasesEverything) {
    for (Storage newPictures : {Storage::Section, Storage::Packed}) {
        host().newPictureStorage = newPictures;
        for (const FilterCall& filter : goldenCalls()) {
            const std::string name = filter.name + std::string(", new pictures ") + storageName(newPictures);
            const Handle quiet = progressObject();
            ASSERT_NE(run(filter, quiet), 0u) << name;
            const size_t reports = host().progressCalls(quiet).size();
            ASSERT_GE(reports, 3u) << name;

            for (const RaisingCall& raising :
                 {RaisingCall{"first", 0, false}, RaisingCall{"middle", reports / 2, false},
                  RaisingCall{"final", 0, true}}) {
                const std::string what = name + ", raising at the " + raising.name + " report";
                const Handle object = progressObject();
                size_t made = 0;
                host().progressHook = [&](Handle, int32_t value, int32_t total) {
                    if (raising.final ? value == total : made == raising.index) raiseFromProgress();
                    ++made;
                };
                Handle result = 1;
                EXPECT_NO_THROW(result = run(filter, object)) << what;
                host().progressHook = nullptr;
                EXPECT_EQ(result, 0u) << what;

                const ProgressCalls calls = host().progressCalls(object);
                ASSERT_FALSE(calls.empty()) << what;
                EXPECT_EQ(calls.size(), made + 1) << what << ": no report after the raise";
                if (raising.final) {
                    EXPECT_EQ(calls.back().first, calls.back().second) << what;
                }
                // The call's source, mask and new picture, all made after its progress object.
                expectReleased(picturesMadeAfter(object), what);
            }
        }
    }
}

}  // namespace
