// Every method of every library through the host's road, driven by one table of
// methods: registration by host version, exports, withdrawn services, refused pictures,
// progress, release order, the source left as it was, masks and host faults.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using namespace testing_support;

// ---- the methods

enum class Depths { TwentyFourOrThirtyTwo, ThirtyTwoOnly };

// What a method does with its mask.
enum class MaskKind {
    // An unsuitable or unmappable mask leaves the new picture unwritten.
    BlendsAfterFiltering,
    // Described before the drawing, mapped after it: an unsuitable mask leaves the new
    // picture unwritten, an unmappable one the drops unblended.
    BlendsAfterDrawing,
    // Required and read at every pixel: an unusable mask gives nil.
    Selects,
};

// What the tests need to know of a method to predict its results. A new method needs an entry
// here, a place in kLibraries and at least one row in kCalls, or the tests below pass it by.
struct Method {
    const char* library;
    const char* name;
    // Compared character for character with the text the library registers, so spacing counts as
    // well.
    const char* declaration;
    Depths depths;
    // The least width and height the method accepts. With 2, a source of 1 by 8 gives nil; with 1,
    // a single pixel is enough.
    int32_t smallestSide;
    MaskKind mask;
    // Whether the method writes byte 3 of a 32-bit result. Where this is false, that byte must
    // stay as it was in the new picture.
    bool writesFourthByte;
};

const Method kWaterDrops = {"Dropwork",
                            "WaterDrops",
                            "WaterDrops(src as Picture,largestDropSize as Integer, density as Integer,mask as "
                            "Picture,progress as IProgressHandler) as Picture",
                            Depths::TwentyFourOrThirtyTwo,
                            1,
                            MaskKind::BlendsAfterDrawing,
                            false};
const Method kSurfaceWave = {
    "Swirlwork",
    "SurfaceWave",
    "SurfaceWave(src as Picture,waves as Double,mask as Picture,progress as IProgressHandler) as Picture",
    Depths::ThirtyTwoOnly,
    1,
    MaskKind::BlendsAfterFiltering,
    false};
// The one method here that writes the fourth byte, which exempts it from the check that byte 3 is
// untouched.
const Method kTwirl = {"Swirlwork",
                       "Twirl",
                       "Twirl(src as Picture,angle as Double,mask as Picture,progress as IProgressHandler) as Picture",
                       Depths::ThirtyTwoOnly,
                       1,
                       MaskKind::BlendsAfterFiltering,
                       true};
const Method kRankOrderFilter = {
    "Sievework",
    "RankOrderFilter",
    "RankOrderFilter(p as Picture,method as Integer,mask as Picture,progress as IProgressHandler) as Picture",
    Depths::TwentyFourOrThirtyTwo,
    2,
    MaskKind::BlendsAfterFiltering,
    false};
// The one method that needs its mask. Tests that would pass none give it a black mask instead, and
// an unusable mask makes it return nil.
const Method kRedEyeReduction = {
    "Sievework",
    "RedEyeReduction",
    "RedEyeReduction(p as Picture,threshold as Integer,mask as Picture,progress as IProgressHandler) as Picture",
    Depths::TwentyFourOrThirtyTwo,
    1,
    MaskKind::Selects,
    false};
const Method kOilPaintFilter = {"Sievework",
                                "OilPaintFilter",
                                "OilPaintFilter(p as Picture,brushSize as Integer,smoothness as Integer,mask as "
                                "Picture,progress as IProgressHandler) as Picture",
                                Depths::TwentyFourOrThirtyTwo,
                                2,
                                MaskKind::BlendsAfterFiltering,
                                false};

struct Library {
    const char* name;
    double minimumHostVersion;
    std::vector<const Method*> methods;  // in the order they register
    // Looked up in the loaded library to show that handlers are not exported. It has to follow the
    // handler's signature: a name out of date would not be found either, and the check would pass
    // without testing anything.
    const char* handlerSymbol;           // one handler's name as the compiler gives it
};

// The methods stand in registration order, because the test compares them with the host's records
// index by index.
const Library kLibraries[] = {
    {"Dropwork", 5.5, {&kWaterDrops}, "_Z17waterDropsHandlerjiijj"},
    {"Swirlwork", 5.5, {&kSurfaceWave, &kTwirl}, "_Z12twirlHandlerjdjj"},
    {"Sievework", 4.0, {&kRankOrderFilter, &kRedEyeReduction, &kOilPaintFilter}, "_Z22rankOrderFilterHandlerjijj"},
};

// ---- what the calls report

// (y, height) after rows y from `first` to before `end` that are multiples of `every`,
// then the final (height, height).
ProgressCalls rowsEvery(int32_t every, int32_t first, int32_t end, int32_t height) {
    // For a height of 100, rowsEvery(20, 0, 100, 100) gives rows 0, 20, 40, 60 and 80, then (100,
    // 100). Starting at row 1 and ending before row 99 loses only the report of row 0.
    ProgressCalls calls;
    for (int32_t y = first; y < end; ++y) {
        if (y % every == 0) calls.emplace_back(y, height);
    }
    calls.emplace_back(height, height);
    return calls;
}

// The unnamed parameter is the total, which equals the height for these methods. It is there so
// that the function fits Call::reports.
ProgressCalls everyTwentiethRow(int32_t height, int32_t) {
    return rowsEvery(20, 0, height, height);
}

// For a height of 100 this gives rows 0, 40 and 80, then the final report.
ProgressCalls everyFortiethRow(int32_t height, int32_t) {
    return rowsEvery(40, 0, height, height);
}

// The first and last rows are left out, so row 0 is not reported. A picture of 17 rows has no
// multiple of 20 inside and gives only (17, 17).
ProgressCalls everyTwentiethInteriorRow(int32_t height, int32_t) {
    return rowsEvery(20, 1, height - 1, height);
}

// The copy, the first of up to 20 drops, the end.
ProgressCalls copyThenFirstDrop(int32_t height, int32_t total) {
    // The count starts at the height, as the copy takes in all rows at once. At 100 rows and a
    // total of 110 the reports are (100, 110) twice, then (110, 110).
    return {{height, total}, {height, total}, {total, total}};
}

// A mask doesn't change the total, so blending adds nothing to what these methods count to.
int32_t theRows(int32_t height, bool) {
    return height;
}

// The 10 is the density that kCalls passes to WaterDrops, and the two must change together. At 17
// rows the total is 27 without a mask and 10 + 2 * 17 = 44 with one.
int32_t tenDropsAndTheRows(int32_t height, bool masked) {
    return 10 + (masked ? 2 * height : height);
}

// One way of calling a method.
struct Call {
    const char* name;
    const Method* method;
    std::vector<Argument> parameters;  // between the picture and the mask
    // What the reports of a call count to, with or without a mask.
    int32_t (*total)(int32_t height, bool masked);
    // Every report of a call that blends nothing, the final one included.
    ProgressCalls (*reports)(int32_t height, int32_t total);
};

// RankOrderFilter has a row for each of the values 0, 1 and 2 of its `method` argument, so each
// goes through the whole road. The test cases keep pointers into this array, which therefore has
// to live as long as the program.
const Call kCalls[] = {
    {"WaterDrops", &kWaterDrops, {Argument::integer(30), Argument::integer(10)}, tenDropsAndTheRows, copyThenFirstDrop},
    {"SurfaceWave", &kSurfaceWave, {Argument::real(3.0)}, theRows, everyTwentiethRow},
    {"Twirl", &kTwirl, {Argument::real(90.0)}, theRows, everyTwentiethRow},
    {"RankMinimum", &kRankOrderFilter, {Argument::integer(0)}, theRows, everyTwentiethInteriorRow},
    {"RankMaximum", &kRankOrderFilter, {Argument::integer(1)}, theRows, everyTwentiethInteriorRow},
    {"RankMiddle", &kRankOrderFilter, {Argument::integer(2)}, theRows, everyTwentiethInteriorRow},
    {"RedEye", &kRedEyeReduction, {Argument::integer(40)}, theRows, everyTwentiethRow},
    {"OilPaint", &kOilPaintFilter, {Argument::integer(2), Argument::integer(30)}, theRows, everyFortiethRow},
};

// ---- registration

class LibraryRegistration : public HostTest, public ::testing::WithParamInterface<Library> {
protected:
    const Library& library() const { return GetParam(); }
    size_t methodCount() const { return library().methods.size(); }
};

TEST_P(LibraryRegistration, RegistersItsMethodsInOrderFromItsHostVersion) {
    const double minimum = library().minimumHostVersion;
    for (double version : {minimum - 0.1, minimum, 2008.0}) {
        // Clears what the round before recorded. The version must be set before the plug-in is
        // loaded, because registration takes place during loading.
        host().reset();
        host().version = version;
        FreshPlugin plugin(library().name);
        ASSERT_EQ(countEvents("RegisterPluginVersion"), 1);
        // The plug-in version is registered first, and on a host that is too old as well; the
        // methods alone depend on the host's version.
        EXPECT_EQ(host().eventNames().front(), "RegisterPluginVersion");
        EXPECT_EQ(argumentsOfFirst("RegisterPluginVersion"), std::vector<int64_t>{8});
        const auto& registered = host().registrations();
        if (version < minimum) {
            EXPECT_TRUE(registered.empty()) << version;
            // On a host that is too old the library stops before it even looks for the locking
            // service.
            EXPECT_EQ(countEvents("resolve REALLockPictureDescription"), 0);
            continue;
        }
        ASSERT_EQ(registered.size(), methodCount()) << version;
        for (size_t i = 0; i < methodCount(); ++i) {
            EXPECT_STREQ(registered[i].record.declaration, library().methods[i]->declaration);
            EXPECT_EQ(registered[i].plugin, library().name);
            EXPECT_NE(registered[i].record.handler, nullptr);
            EXPECT_EQ(registered[i].record.setter, nullptr);
            EXPECT_EQ(registered[i].record.reserved, 0u);
        }
        // Looked up once per load, however many methods the library registers.
        EXPECT_EQ(countEvents("resolve REALLockPictureDescription"), 1);
    }
}

// Both lookups return null for a name the library doesn't export, which is what the test relies
// on.
void* findExport(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

TEST_P(LibraryRegistration, ExportsOnlyREALPluginMain) {
    // Loaded by hand because the lookups need the library's handle. The checks are EXPECTs so that
    // a failure still reaches unloadPlugin below.
    standin::LoadedPlugin plugin =
        standin::loadPlugin(pluginDirectory() + "/" + library().name + standin::pluginExtension());
    EXPECT_NE(findExport(plugin.library, "REALPluginMain"), nullptr);
    for (const char* hidden : {"kPluginTable", library().handlerSymbol}) {
        EXPECT_EQ(findExport(plugin.library, hidden), nullptr) << hidden;
    }
    standin::unloadPlugin(plugin);
}

// With no way to learn the host's version, the library registers no methods, just as on a host
// that is too old.
TEST_P(LibraryRegistration, HostWithoutVersionQueryGetsOnlyThePluginVersion) {
    host().withdraw("REALGetRBVersion");
    FreshPlugin plugin(library().name);
    EXPECT_EQ(host().eventNames(), std::vector<std::string>{"RegisterPluginVersion"});
    EXPECT_TRUE(host().registrations().empty());
}

// A failed lookup is not remembered, so each record asks anew: Sievework, with three methods, asks
// three times.
TEST_P(LibraryRegistration, HostWithoutPluginRegisterMethodIsAskedAgainForEachRecord) {
    host().withdraw("PluginRegisterMethod");
    FreshPlugin plugin(library().name);
    EXPECT_TRUE(host().registrations().empty());
    EXPECT_EQ(countEvents("resolve PluginRegisterMethod"), static_cast<int>(methodCount()));
}

// The version call is skipped when the host lacks it, and registration goes on with the methods.
TEST_P(LibraryRegistration, HostWithoutRegisterPluginVersionStillGetsTheMethods) {
    host().withdraw("RegisterPluginVersion");
    FreshPlugin plugin(library().name);
    EXPECT_EQ(host().registrations().size(), methodCount());
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, LibraryRegistration, ::testing::ValuesIn(kLibraries),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the road of every call at every picture layout it accepts

struct RoadCase {
    // Points into kCalls, so copies of a case stay cheap and valid.
    const Call* filter;
    Storage storage;
    uint32_t depth;
};

// Six of the eight calls take both depths and give four cases each; SurfaceWave and Twirl take 32
// bits only and give two each, so there are 28 in all.
std::vector<RoadCase> roadCases() {
    std::vector<RoadCase> cases;
    for (const Call& filter : kCalls) {
        for (Storage storage : {Storage::Section, Storage::Packed}) {
            if (filter.method->depths == Depths::TwentyFourOrThirtyTwo) cases.push_back({&filter, storage, 24});
            cases.push_back({&filter, storage, 32});
        }
    }
    return cases;
}

class HostRoad : public PluginTest, public ::testing::WithParamInterface<RoadCase> {
protected:
    // GetParam is static, so it can be used here, before the base class is constructed.
    HostRoad() : PluginTest(GetParam().filter->method->library) {}

    const Call& filter() const { return *GetParam().filter; }
    const Method& method() const { return *filter().method; }
    Storage storage() const { return GetParam().storage; }
    uint32_t depth() const { return GetParam().depth; }
    // Used for masks, to show that a mask's depth need not match the source's.
    uint32_t otherDepth() const { return depth() == 24 ? 32 : 24; }

    // Without a mask of its own, a method that requires one gets a black mask that
    // selects every pixel.
    Handle run(Handle picture, Handle mask = 0, Handle progress = 0) {
        if (mask == 0 && method().mask == MaskKind::Selects && picture != 0) mask = blackMask(picture);
        // The arguments follow the order in the declarations: the picture, the method's own
        // parameters, the mask, the progress object.
        std::vector<Argument> arguments{Argument::object(picture)};
        arguments.insert(arguments.end(), filter().parameters.begin(), filter().parameters.end());
        arguments.push_back(Argument::object(mask));
        arguments.push_back(Argument::object(progress));
        return call(method().name, arguments);
    }
    Handle blackMask(Handle picture) {
        // Opened only to read the size. It is closed on return, before the method under test locks
        // the same picture.
        standin::PixelAccess pixels(picture);
        return makeUniformPicture(pixels.width(), pixels.height(), 24, storage(), {0, 0, 0});
    }
    // The seed is fixed, so the same size gives the same pixels each time. A width of 23 at 24
    // bits makes rows of 69 bytes, which are padded to 72, so code that ignores the stride shows
    // up.
    Handle source(int32_t width = 23, int32_t height = 17) {
        return makeRandomPicture(width, height, depth(), storage(), 5);
    }
    int32_t total(int32_t height, bool masked) const { return filter().total(height, masked); }
    ProgressCalls reports(int32_t height, bool masked) const { return filter().reports(height, total(height, masked)); }
};

TEST_P(HostRoad, NilSourceAsksTheHostNothing) {
    const Handle mask = makeUniformPicture(23, 17, 24, storage(), {0, 0, 0});
    const Handle object = progressObject();
    // Making the mask and the object leaves events of its own, which would hide whether the method
    // asked for anything.
    host().clearEvents();
    EXPECT_EQ(run(0, mask, object), 0u);
    EXPECT_EQ(run(0, 0, object), 0u);
    EXPECT_TRUE(host().eventNames().empty());
}

TEST_P(HostRoad, RefusesOtherDepthsAndTooSmallSources) {
    struct Case {
        int32_t width, height;
        uint32_t depth;
        bool accepted;
    };
    // All smallest sides in the table are 1 or 2, so one flag decides the three cases that have a
    // side of 1.
    const bool singlePixels = method().smallestSide == 1;
    std::vector<Case> cases = {{8, 8, 8, false},
                               {8, 8, 16, false},
                               {1, 8, depth(), singlePixels},
                               {8, 1, depth(), singlePixels},
                               {1, 1, depth(), singlePixels},
                               {2, 2, depth(), true}};
    if (method().depths == Depths::ThirtyTwoOnly) cases.push_back({8, 8, 24, false});
    for (const Case& c : cases) {
        const Handle object = progressObject();
        const Handle result = run(makeRandomPicture(c.width, c.height, c.depth, storage(), 3), 0, object);
        const std::string what =
            std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth);
        EXPECT_EQ(result != 0, c.accepted) << what;
        // A refused source must be refused before the first report, while an accepted one gives at
        // least the final report.
        EXPECT_EQ(host().progressCalls(object).empty(), !c.accepted) << what;
    }
}

TEST_P(HostRoad, ReportsItsRowsThenTheTotal) {
    const Handle object = progressObject();
    // With 100 rows, several reports fall between the first and the last. At the default 17 rows,
    // methods that report at multiples of 20 would show little or nothing of their spacing.
    const Handle result = run(source(7, 100), 0, object);
    ASSERT_NE(result, 0u);
    EXPECT_EQ(host().progressCalls(object), reports(100, false));
    EXPECT_EQ(host().pictureDepth(result), static_cast<int32_t>(depth()));
}

TEST_P(HostRoad, ObjectWithoutTheInterfaceGetsNoCallsAndTheSameResult) {
    const Handle picture = source();
    const Handle object = host().createObject(false);
    Handle withObject = 0, without = 0;
    // Both runs have to fall within the same second for their results to be comparable. The lambda
    // may be run again, so it only assigns to variables outside.
    withinOneSecond([&] {
        withObject = run(picture, 0, object);
        without = run(picture);
    });
    EXPECT_TRUE(host().progressCalls(object).empty());
    EXPECT_EQ(pictureHash(withObject), pictureHash(without));
}

TEST_P(HostRoad, ReleasesEveryPictureOnceInItsOrder) {
    const Handle picture = source();
    // Given in the other depth, so the order is checked for a mask that needs its own description.
    const Handle mask = makeUniformPicture(23, 17, otherDepth(), storage(), {0, 0, 0});
    const Handle result = run(picture, mask, progressObject());
    // A mask read at every pixel is given up after the source, every other one before it.
    const std::vector<int64_t> expected = method().mask == MaskKind::Selects
                                              ? std::vector<int64_t>{picture, mask, result}
                                              : std::vector<int64_t>{mask, picture, result};
    // The list holds one entry for each release, so equality rules out a missing or a second
    // release as well as a wrong order.
    EXPECT_EQ(releasedPictures(), expected);
    EXPECT_EQ(host().eventNames().back(), "OnProgress") << "the final report comes after the result is unlocked";
}

TEST_P(HostRoad, LeavesTheSourceAndEveryFourthByteAsTheyWere) {
    const Handle picture = source();
    const uint64_t before = pictureHash(picture);
    // The mask has random fourth bytes, so a blend that ran over four bytes instead of three would
    // show in the result.
    const Handle mask = makeRandomPicture(23, 17, 32, storage(), 6);
    const Handle results[] = {run(picture), run(picture, mask)};
    EXPECT_EQ(pictureHash(picture), before);
    // A 24-bit picture has no fourth byte to check, and Twirl writes it on purpose.
    if (depth() == 32 && !method().writesFourthByte) {
        for (Handle result : results) EXPECT_TRUE(byteUntouched(result, 3));
    }
}

TEST_P(HostRoad, WritesEveryColourByteAndTheFourthOnlyWhereItShould) {
    const Handle picture = source();
    // The helper is handed the call and not a finished picture, so it can make the result itself
    // under the conditions it needs.
    expectEveryColourWritten([&] { return run(picture); },
                             method().writesFourthByte ? FourthByte::Written : FourthByte::Kept);
}

TEST_P(HostRoad, HostFaultsReleaseEveryPicture) {
    // When the mask cannot be used, a method that selects by its mask returns nil, while the
    // others still return a picture.
    const UnusableMaskGives unusableMask =
        method().mask == MaskKind::Selects ? UnusableMaskGives::Nil : UnusableMaskGives::APicture;
    expectHostFaultsReleaseEverything(
        23, 17, depth(), storage(), unusableMask,
        [&](Handle picture, Handle mask, Handle object) { return run(picture, mask, object); });
}

// A mask that does not cover the source, is not 24 or 32 bits, or cannot be mapped.
TEST_P(HostRoad, UnusableMasks) {
    const Handle picture = source();
    for (const UnusableMask& m : makeUnusableMasks(23, 17, storage())) {
        Handle object = 0, result = 0, unmasked = 0;
        // A fresh object for each try, so that a try across a second leaves no reports behind.
        withinOneSecond([&] {
            object = progressObject();
            result = run(picture, m.picture, object);
            unmasked = run(picture);
        });
        // Checked before the branches below, so it holds for each outcome, nil included.
        EXPECT_EQ(host().openDescriptions(), 0) << m.name;
        // The mask is examined before any work is done, so there is neither a picture nor a single
        // report.
        if (method().mask == MaskKind::Selects) {
            EXPECT_EQ(result, 0u) << m.name;
            EXPECT_TRUE(host().progressCalls(object).empty()) << m.name;
            continue;
        }
        ASSERT_NE(result, 0u) << m.name;
        // The drops were drawn before the mapping failed, so the picture equals the unmasked one.
        // The reports still count to the masked total: (17, 44) twice, then (44, 44).
        if (method().mask == MaskKind::BlendsAfterDrawing && m.suitable) {
            EXPECT_EQ(pictureHash(result), pictureHash(unmasked)) << m.name;
            EXPECT_EQ(host().progressCalls(object), reports(17, true)) << m.name;
            continue;
        }
        // The remaining methods hand back the new picture with nothing written to it and send only
        // the final report: (44, 44) for WaterDrops, (17, 17) for the others.
        EXPECT_TRUE(untouchedNewPicture(result)) << m.name;
        const int32_t finalReport = total(17, true);
        EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{finalReport, finalReport}})) << m.name;
    }
}

TEST_P(HostRoad, BlackMaskGivesTheUnmaskedResult) {
    const Handle picture = source();
    for (uint32_t maskDepth : {24u, 32u}) {
        // Larger than the source, which a mask may be. At 32 bits the fourth byte is 255, so a
        // method that counted it as part of the mask would give a different picture.
        const Handle black = makeUniformPicture(30, 20, maskDepth, storage(), {0, 0, 0, 255});
        Handle masked = 0, unmasked = 0;
        withinOneSecond([&] {
            masked = run(picture, black);
            unmasked = run(picture);
        });
        EXPECT_EQ(pictureHash(masked), pictureHash(unmasked)) << maskDepth;
    }
}

TEST_P(HostRoad, MaskOfEitherDepthGovernsBytes0To2Alike) {
    const Handle picture = source();
    // Random, with byte 2 zero in every other pixel so that red-eye selects half of them.
    std::mt19937 random(8);
    // The random bytes are drawn in the order the pixels are filled. The 32-bit mask therefore
    // copies its colours from this one instead of drawing them again.
    const Handle narrow = makePicture(23, 17, 24, storage(), [&](int32_t x, int32_t y, uint8_t* p) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(random());
        if ((x + y) % 2 == 0) p[2] = 0;
    });
    const Handle deep = makePicture(23, 17, 32, storage(), [&](int32_t x, int32_t y, uint8_t* p) {
        const std::vector<uint8_t> colour = pixelBytes(narrow, x, y);
        std::copy(colour.begin(), colour.begin() + 3, p);
        // Varies from pixel to pixel, so the two results agree only if the mask's fourth byte is
        // ignored.
        p[3] = static_cast<uint8_t>(x * 31 + y);
    });
    Handle underNarrow = 0, underDeep = 0, unmasked = 0;
    withinOneSecond([&] {
        underNarrow = run(picture, narrow);
        underDeep = run(picture, deep);
        unmasked = run(picture);
    });
    EXPECT_EQ(pictureHash(underDeep), pictureHash(underNarrow));
    EXPECT_NE(pictureHash(unmasked), pictureHash(underNarrow)) << "the mask must change something";
}

TEST_P(HostRoad, WiderMaskIsReadRowByRowWithItsOwnStride) {
    const Handle picture = source();
    // White under the picture in even rows; white beyond it in odd rows.
    const Handle striped = makePicture(33, 25, otherDepth(), storage(), [](int32_t x, int32_t y, uint8_t* p) {
        // For example (5, 0) is white, (5, 1) black and (30, 1) white. The white beyond column 22
        // must have no effect; it would be picked up by a method that ran on past the source's
        // width or used the wrong stride.
        p[0] = p[1] = p[2] = ((y % 2 == 0) == (x < 23)) ? 255 : 0;
    });
    // The same pattern cut to the source's size, and in the source's own depth, so the two masks
    // differ in width, height and depth but not in what covers the picture.
    const Handle evenRowsWhite = makePicture(
        23, 17, depth(), storage(), [](int32_t, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = y % 2 == 0 ? 255 : 0; });
    Handle wide = 0, exact = 0, unmasked = 0;
    withinOneSecond([&] {
        wide = run(picture, striped);
        exact = run(picture, evenRowsWhite);
        unmasked = run(picture);
    });
    EXPECT_EQ(pictureHash(wide), pictureHash(exact));
    // Without this, a method that ignored its mask altogether would pass the comparison above.
    EXPECT_NE(pictureHash(wide), pictureHash(unmasked));
}

// The name joins the call, the storage and the depth, because Google Test needs each name in a
// suite to be unique.
INSTANTIATE_TEST_SUITE_P(EveryCall, HostRoad, ::testing::ValuesIn(roadCases()), [](const auto& test) {
    return std::string(test.param.filter->name) + storageName(test.param.storage) + std::to_string(test.param.depth);
});

// ---- a host that lacks a service, for every call

class WithdrawnService : public HostTest, public ::testing::WithParamInterface<const Call*> {
protected:
    const Call& filter() const { return *GetParam(); }
    const Method& method() const { return *filter().method; }
    // On a 20 by 20 picture at 32 bits, which every method takes; a method that requires
    // a mask gets a black one.
    Handle run(Storage storage, Handle progress) {
        const Handle picture = makeRandomPicture(20, 20, 32, storage, 4);
        const Handle mask = method().mask == MaskKind::Selects ? makeUniformPicture(20, 20, 24, storage, {0, 0, 0}) : 0;
        std::vector<Argument> arguments{Argument::object(picture)};
        arguments.insert(arguments.end(), filter().parameters.begin(), filter().parameters.end());
        arguments.push_back(Argument::object(mask));
        arguments.push_back(Argument::object(progress));
        return call(method().name, arguments);
    }
};

TEST_P(WithdrawnService, LockingFallsBackWithoutREALLockPictureDescription) {
    // Withdrawn before the plug-in is loaded, because the library looks this service up while it
    // loads.
    host().withdraw("REALLockPictureDescription");
    FreshPlugin plugin(method().library);
    for (Storage storage : {Storage::Section, Storage::Packed}) EXPECT_NE(run(storage, 0), 0u) << storageName(storage);
    EXPECT_EQ(countEvents("REALLockPictureDescription"), 0);
}

// Slots keep what they found, so each service is withdrawn before its first use.
struct MissingService {
    const char* entryPoint;
    Storage storage;
    // Whether the call still gives a picture without the service.
    bool returnsPicture;
    bool descriptionsStayOpen;  // every picture the call describes
};

// Missing lookups fall into three groups. Without a way to describe or make a picture the call
// gives nil. Without the unlocking service the picture is finished, but its descriptions stay
// open. Without GetInterfaceRoutine only the reports are lost.
const MissingService kMissingServices[] = {
    {"lockPictureDescription", Storage::Section, true, false},  // REALLockPictureDescription describes sections
    {"lockPictureDescription", Storage::Packed, false, false},
    {"newPicture", Storage::Section, false, false},
    {"newPicture", Storage::Packed, false, false},
    {"unlockPictureDescription", Storage::Section, true, true},
    {"unlockPictureDescription", Storage::Packed, true, true},
    {"GetInterfaceRoutine", Storage::Packed, true, false},
};

TEST_P(WithdrawnService, EachServiceMissingBeforeItsFirstUse) {
    // The source and the result, and the mask of a method that requires one.
    const int describedPictures = method().mask == MaskKind::Selects ? 3 : 2;
    for (const MissingService& missing : kMissingServices) {
        // Brings back the service withdrawn for the row before, so that each row lacks exactly
        // one. The plug-in is then loaded with all services present, and the withdrawal comes
        // before the call that first needs one.
        host().reset();
        FreshPlugin plugin(method().library);
        host().withdraw(missing.entryPoint);
        // The result is stored like the source, so a row's storage kind holds for all the pictures
        // in its call.
        host().newPictureStorage = missing.storage;
        const Handle object = progressObject();
        const Handle result = run(missing.storage, object);
        const std::string what = std::string(missing.entryPoint) + " " + storageName(missing.storage);
        EXPECT_EQ(result != 0, missing.returnsPicture) << what;
        EXPECT_EQ(host().openDescriptions(), missing.descriptionsStayOpen ? describedPictures : 0) << what;
        for (Handle picture : host().pictureHandles()) {
            EXPECT_EQ(host().globalLockCount(picture), 0u)
                << what << ", picture " << picture << ": GlobalUnlock happens regardless";
        }
        // Reports are expected from any call that succeeds, except where the missing service is
        // the one that finds the progress routine.
        const bool reports = result != 0 && std::string(missing.entryPoint) != "GetInterfaceRoutine";
        EXPECT_EQ(host().progressCalls(object).empty(), !reports) << what;
    }
    // Leaves no withdrawn service or leftover record for the fixture's closing checks.
    host().reset();
}

// The same loaded plug-in and the same object serve both calls. If the first failed lookup were
// remembered, the second call would send no reports either.
TEST_P(WithdrawnService, AnEmptySlotAsksTheHostAgain) {
    FreshPlugin plugin(method().library);
    const Handle object = progressObject();
    host().withdraw("GetInterfaceRoutine");
    EXPECT_NE(run(Storage::Section, object), 0u);
    EXPECT_TRUE(host().progressCalls(object).empty());
    host().restore("GetInterfaceRoutine");
    EXPECT_NE(run(Storage::Section, object), 0u);
    // At 20 rows, Twirl reports (0, 20) and (20, 20), and WaterDrops reports (20, 30) twice, then
    // (30, 30).
    EXPECT_EQ(host().progressCalls(object), filter().reports(20, filter().total(20, false)));
}

std::vector<const Call*> everyCall() {
    std::vector<const Call*> calls;
    // The loop variable must be a reference: the address of a copy would dangle once the loop
    // moved on.
    for (const Call& filter : kCalls) calls.push_back(&filter);
    return calls;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, WithdrawnService, ::testing::ValuesIn(everyCall()),
                         [](const auto& test) { return std::string(test.param->name); });

}  // namespace
