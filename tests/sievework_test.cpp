// Sievework registration, and the handler road the three filters share: refused
// arguments, progress, masks, host faults and what a result keeps of the new picture.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <random>

#include "tests/sievework_support.h"

namespace {

using namespace sievework_testing;
using standin::PictureFaults;

// Checks what the plugin registers and which arguments it refuses, then puts every entry of
// kFilters through the same tests at every layout. SieveworkRoad::run turns an entry into a host
// call, and the tests judge the outcome by the returned handle, picture hashes and the host's own
// record of events and progress calls. That record builds up as calls are made, so tests that read
// it use a new progress object or clear the events first. The declarations are compared by index,
// so their order here is the order of registration.
const char* const kDeclarations[] = {
    "RankOrderFilter(p as Picture,method as Integer,mask as Picture,progress as IProgressHandler) as Picture",
    "RedEyeReduction(p as Picture,threshold as Integer,mask as Picture,progress as IProgressHandler) as Picture",
    "OilPaintFilter(p as Picture,brushSize as Integer,smoothness as Integer,mask as Picture,progress as "
    "IProgressHandler) as Picture",
};

class SieveworkRegistration : public HostTest {};

TEST_F(SieveworkRegistration, RegistersItsThreeMethodsInOrderFromHostVersion4_0) {
    // One version just below the limit, the limit itself and one far above it.
    for (double version : {3.9, 4.0, 2008.0}) {
        host().reset();
        // The version has to be in place before the plugin is loaded on the next line, since the
        // registrations are read straight after that.
        host().version = version;
        FreshPlugin plugin("Sievework");
        const auto& registered = host().registrations();
        if (version < 4.0) {
            EXPECT_TRUE(registered.empty()) << version;
            // Below 4.0 there are no records, so the checks by index must not run.
            continue;
        }
        ASSERT_EQ(registered.size(), 3u) << version;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_STREQ(registered[i].record.declaration, kDeclarations[i]);
            EXPECT_EQ(registered[i].plugin, "Sievework");
            EXPECT_NE(registered[i].record.handler, nullptr);
            EXPECT_EQ(registered[i].record.setter, nullptr);
            EXPECT_EQ(registered[i].record.reserved, 0u);
        }
    }
}

// ---- arguments refused before anything is locked

class SieveworkArguments : public SieveworkTest {};

TEST_F(SieveworkArguments, RefusedArgumentsAskTheHostNothing) {
    const Handle picture = makeRandomPicture(8, 8, 24, Storage::Section, 1);
    const Handle mask = makeUniformPicture(8, 8, 24, Storage::Section, {0, 0, 0});
    const Handle object = progressObject();
    // Making the pictures and the progress object may itself leave events; from here on the log
    // holds only what the calls in the table cause.
    host().clearEvents();
    // The filters run while this table is being filled, so by the time the loop reads the results
    // every call has been made and one look at the log covers them all.
    const struct {
        const char* what;
        Handle result;
    } cases[] = {
        {"RankOrderFilter nil p", rankOrder(0, 0, mask, object)},
        {"RankOrderFilter nil p, any method", rankOrder(0, 7, 0, object)},
        {"OilPaintFilter nil p", oilPaint(0, 2, 20, 0, object)},
        {"OilPaintFilter brush 0", oilPaint(picture, 0, 20, 0, object)},
        {"OilPaintFilter brush 6", oilPaint(picture, 6, 20, mask, object)},
        {"OilPaintFilter brush INT_MIN", oilPaint(picture, INT_MIN, 20, 0, object)},
        {"OilPaintFilter smoothness 9", oilPaint(picture, 2, 9, 0, object)},
        {"OilPaintFilter smoothness 256", oilPaint(picture, 2, 256, 0, object)},
        {"RedEyeReduction nil p", redEye(0, 0, mask, object)},
        {"RedEyeReduction nil mask", redEye(picture, 0, 0, object)},
        {"RedEyeReduction threshold -256", redEye(picture, -256, mask, object)},
        {"RedEyeReduction threshold 256", redEye(picture, 256, mask, object)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 0u) << c.what;
    // A refusal must come before the first host call: even a picture locked and properly unlocked
    // again would leave events here.
    EXPECT_TRUE(host().eventNames().empty());
}

// ---- the road of each filter

struct Filter {
    const char* name;
    // The name passed to the host, shared by the three rank entries; name tells them apart in the
    // test names.
    const char* method;
    std::vector<Argument> parameters;  // between the picture and the mask
    // Later tests also use this flag to pick out the red-eye filter, for its release order, its
    // single-pixel pictures and its nil result under an unusable mask.
    bool maskRequired;                 // RedEyeReduction reads the mask at every pixel
    ProgressCalls progressOf100Rows;
};

// What each filter reports for a 100-row picture, the final report included.
const ProgressCalls kInteriorRowsBy20 = {{20, 100}, {40, 100}, {60, 100}, {80, 100}, {100, 100}};
// Rows 0, 40 and 80 are reported as they are reached, then the total: four calls.
const ProgressCalls kRowsBy40 = {{0, 100}, {40, 100}, {80, 100}, {100, 100}};
// Rows 0 to 80 in steps of 20 make five calls and the total a sixth. The rank filters' list above
// has no call for row 0.
const ProgressCalls kRowsBy20 = {{0, 100}, {20, 100}, {40, 100}, {60, 100}, {80, 100}, {100, 100}};

// The entries copy the progress lists, so those must stay defined above this array to be
// initialised first. Tests refer to an entry by its index.
const Filter kFilters[] = {
    {"RankMinimum", "RankOrderFilter", {Argument::integer(0)}, false, kInteriorRowsBy20},
    {"RankMaximum", "RankOrderFilter", {Argument::integer(1)}, false, kInteriorRowsBy20},
    {"RankMiddle", "RankOrderFilter", {Argument::integer(2)}, false, kInteriorRowsBy20},
    {"OilPaint", "OilPaintFilter", {Argument::integer(2), Argument::integer(30)}, false, kRowsBy40},
    {"RedEye", "RedEyeReduction", {Argument::integer(40)}, true, kRowsBy20},
};

class SieveworkRoad : public SieveworkTest, public ::testing::WithParamInterface<std::tuple<int, Layout>> {
protected:
    const Filter& filter() const { return kFilters[std::get<0>(GetParam())]; }
    Storage storage() const { return std::get<1>(GetParam()).storage; }
    uint32_t depth() const { return std::get<1>(GetParam()).depth; }
    uint32_t otherDepth() const { return depth() == 24 ? 32 : 24; }

    // Without a mask of its own, RedEyeReduction gets a black one that selects every pixel.
    Handle run(Handle picture, Handle mask = 0, Handle progress = 0) {
        // A mask the caller passes is used as it is; only a missing one is replaced, because
        // RedEyeReduction refuses a nil mask and a test without one would never reach the pass.
        if (mask == 0 && filter().maskRequired) {
            standin::PixelAccess pixels(picture);
            // The size is read from the picture so that the mask covers it exactly. The depth is
            // 24 even under a 32-bit picture.
            mask = makeUniformPicture(pixels.width(), pixels.height(), 24, storage(), {0, 0, 0});
        }
        // The list follows the declared order of picture, parameters, mask and progress. For
        // OilPaint that is the picture, 2, 30, the mask and the progress object.
        std::vector<Argument> arguments{Argument::object(picture)};
        arguments.insert(arguments.end(), filter().parameters.begin(), filter().parameters.end());
        arguments.push_back(Argument::object(mask));
        arguments.push_back(Argument::object(progress));
        return call(filter().method, arguments);
    }
    // At 24 bits a row of 23 pixels takes 69 bytes, not a multiple of four, so a stride aligned to
    // four differs from the bare row length. Masks in the tests below are sized against 23 x 17,
    // so changing these defaults means changing them too.
    Handle source(int32_t width = 23, int32_t height = 17) {
        return makeRandomPicture(width, height, depth(), storage(), 5);
    }
};

TEST_P(SieveworkRoad, ReportsItsRowsThenTheTotal) {
    const Handle object = progressObject();
    // The height must be 100 to match the lists in kFilters.
    const Handle result = run(source(7, 100), 0, object);
    ASSERT_NE(result, 0u);
    EXPECT_EQ(host().progressCalls(object), filter().progressOf100Rows);
    EXPECT_EQ(host().pictureDepth(result), static_cast<int32_t>(depth()));
}

TEST_P(SieveworkRoad, ObjectWithoutTheInterfaceGetsNoCallsAndTheSameResult) {
    const Handle picture = source();
    const Handle object = host().createObject(false);
    const Handle result = run(picture, 0, object);
    EXPECT_TRUE(host().progressCalls(object).empty());
    // Compared with a run that has no progress object at all, so an unusable object must not alter
    // the pixels.
    EXPECT_EQ(pictureHash(result), pictureHash(run(picture)));
}

TEST_P(SieveworkRoad, ReleasesEveryPictureOnceInItsOrder) {
    const Handle picture = source();
    const Handle mask = makeUniformPicture(23, 17, otherDepth(), storage(), {0, 0, 0});
    const Handle result = run(picture, mask, progressObject());
    std::vector<int64_t> released;
    // Events are kept in call order, so the collected handles give the order of release. Comparing
    // the whole list also catches a picture released twice or not at all.
    for (const auto& event : host().events()) {
        if (event.entryPoint == "unlockPictureDescription") released.push_back(event.arguments[0]);
    }
    // The rank and oil-paint passes give up their mask before the handler unlocks the source.
    const std::vector<int64_t> expected = filter().maskRequired ? std::vector<int64_t>{picture, mask, result}
                                                                : std::vector<int64_t>{mask, picture, result};
    EXPECT_EQ(released, expected);
    EXPECT_EQ(host().eventNames().back(), "OnProgress") << "the final report comes after the result is unlocked";
}

TEST_P(SieveworkRoad, LeavesTheSourceAndEveryFourthByteAsTheyWere) {
    const Handle picture = source();
    const uint64_t before = pictureHash(picture);
    const Handle mask = makeRandomPicture(23, 17, 32, storage(), 6);
    // One run without a caller's mask and one under random bytes, so the check covers both ways of
    // writing the result.
    const Handle results[] = {run(picture), run(picture, mask)};
    EXPECT_EQ(pictureHash(picture), before);
    if (depth() == 32) {
        for (Handle result : results) EXPECT_TRUE(byteUntouched(result, 3));
    }
}

TEST_P(SieveworkRoad, WritesEveryColourByteAndNoFourthByte) {
    const Handle picture = source();
    // The filter is passed as a callable because the helper has to run it itself.
    expectEveryColourWritten([&] { return run(picture); }, FourthByte::Kept);
}

TEST_P(SieveworkRoad, RefusesOtherDepthsAndTooSmallSources) {
    struct Case {
        int32_t width, height;
        uint32_t depth;
        bool accepted;
    };
    // Only the red-eye pass has no neighbours to look at, so it takes a single pixel.
    const bool singlePixels = filter().maskRequired;
    // 1 x 8 and 8 x 1 each lack neighbours in one direction, and 2 x 2 is the smallest picture
    // here that every filter accepts. The 8 and 16-bit pictures are large enough, so only their
    // depth can refuse them.
    const Case cases[] = {{8, 8, 8, false},  {8, 8, 16, false}, {1, 8, depth(), singlePixels},
                          {8, 1, depth(), singlePixels}, {1, 1, depth(), singlePixels}, {2, 2, depth(), true}};
    for (const Case& c : cases) {
        // A new object for each case keeps the calls of an accepted picture from counting against
        // a refused one.
        const Handle object = progressObject();
        const Handle picture = makeRandomPicture(c.width, c.height, c.depth, storage(), 3);
        const Handle result = run(picture, 0, object);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                 std::to_string(c.depth);
        EXPECT_EQ(result != 0, c.accepted) << what;
        // A refusal makes no progress call, not even the final report.
        EXPECT_EQ(host().progressCalls(object).empty(), !c.accepted) << what;
    }
}

// Starts from the default faults and lets set change what one case needs. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
PictureFaults faults(void (*set)(PictureFaults*)) {
    PictureFaults f;
    set(&f);
    return f;
}

TEST_P(SieveworkRoad, HostFaultsGiveNilAndReleaseEverything) {
    expectHostFaultsGiveNil(23, 17, depth(), storage(), [&](Handle picture, Handle object) { return run(picture, 0, object); });
}

// A mask that does not cover the source, is not 24 or 32 bits, or cannot be mapped:
// the blending filters return the new picture unwritten, RedEyeReduction returns nil.
TEST_P(SieveworkRoad, UnusableMasks) {
    const Handle picture = source();
    const struct {
        const char* what;
        Handle mask;
    } masks[] = {
        {"one pixel narrower", host().createPicture(22, 17, 24, storage())},
        {"one row lower", host().createPicture(23, 16, 32, storage())},
        {"described as 16 bits", host().createPicture(23, 17, 32, storage(), faults([](PictureFaults* f) {
                                                         // The picture is made with 32 bits and only its
                                                         // description says 16, so the filter has to go by
                                                         // the description.
                                                         f->describedDepth = 16;
                                                     }))},
        {"8 bits", host().createPicture(23, 17, 8, storage())},
        {"cannot be mapped", host().createPicture(23, 17, 24, storage(), faults([](PictureFaults* f) {
                                                     f->unmappable = true;
                                                 }))},
        {"describes nothing", host().createPicture(23, 17, 24, storage(), faults([](PictureFaults* f) {
                                                      f->describesNothing = true;
                                                  }))},
    };
    for (const auto& m : masks) {
        const Handle object = progressObject();
        const Handle result = run(picture, m.mask, object);
        // Checked before the two outcomes part, since nothing may stay locked in either.
        EXPECT_EQ(host().openDescriptions(), 0) << m.what;
        if (filter().maskRequired) {
            EXPECT_EQ(result, 0u) << m.what;
            EXPECT_TRUE(host().progressCalls(object).empty()) << m.what;
            continue;
        }
        ASSERT_NE(result, 0u) << m.what;
        EXPECT_TRUE(untouchedNewPicture(result)) << m.what;
        // Only the final report for the 17 rows arrives. The handler still finishes normally
        // although no row was filtered.
        EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{17, 17}})) << m.what;
    }
}

TEST_P(SieveworkRoad, MaskOfEitherDepthGovernsBytes0To2Alike) {
    const Handle picture = source();
    // Random, with byte 2 zero in every other pixel so that red-eye selects half of them.
    std::mt19937 random(8);
    const Handle narrow = makePicture(23, 17, 24, storage(), [&](int32_t x, int32_t y, uint8_t* p) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(random());
        if ((x + y) % 2 == 0) p[2] = 0;
    });
    // The colour bytes are read back from the narrow mask, because drawing from the generator
    // again would give different ones. The fourth byte varies by position, for example 10 * 31 + 3
    // = 313, stored as 57 at (10, 3), so a filter that used it would give another hash.
    const Handle deep = makePicture(23, 17, 32, storage(), [&](int32_t x, int32_t y, uint8_t* p) {
        const Colour c = colourAt(narrow, x, y);
        std::copy(c.begin(), c.end(), p);
        p[3] = static_cast<uint8_t>(x * 31 + y);
    });
    const uint64_t masked = pictureHash(run(picture, narrow));
    EXPECT_EQ(pictureHash(run(picture, deep)), masked);
    EXPECT_NE(pictureHash(run(picture)), masked) << "the mask must change something";
}

TEST_P(SieveworkRoad, WiderMaskIsReadRowByRowWithItsOwnStride) {
    const Handle picture = source();
    // White under the picture in even rows; white beyond it in odd rows.
    const Handle striped = makePicture(33, 25, otherDepth(), storage(), [](int32_t x, int32_t y, uint8_t* p) {
        // At y = 0, x = 22 gives 255 and x = 23 gives 0; at y = 1 the two are swapped. A pass that
        // stepped through the mask by the picture's width would pick up bytes from the wrong side
        // of column 23.
        p[0] = p[1] = p[2] = ((y % 2 == 0) == (x < 23)) ? 255 : 0;
    });
    // The same pattern cut to the picture's size and made at the picture's depth, so equal hashes
    // mean that neither the mask's extra area nor its depth had any effect.
    const Handle evenRowsWhite = makePicture(23, 17, depth(), storage(), [](int32_t, int32_t y, uint8_t* p) {
        p[0] = p[1] = p[2] = y % 2 == 0 ? 255 : 0;
    });
    const uint64_t masked = pictureHash(run(picture, striped));
    EXPECT_EQ(masked, pictureHash(run(picture, evenRowsWhite)));
    // Without this, a filter that ignored its mask would pass the comparison above.
    EXPECT_NE(masked, pictureHash(run(picture)));
}

// Five filters at four layouts give twenty runs of each test. The range takes its end from the
// array, so a new entry in kFilters joins without a change here.
INSTANTIATE_TEST_SUITE_P(AllFilters, SieveworkRoad,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kFilters))),
                                            ::testing::ValuesIn(allLayouts())),
                         [](const auto& test) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // so an entry's name must differ from the others and contain no
                             // spaces or hyphens.
                             return std::string(kFilters[std::get<0>(test.param)].name) +
                                    layoutName(std::get<1>(test.param));
                         });

}  // namespace
