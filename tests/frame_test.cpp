// The frame linked straight into the test program, bound to the stand-in host.
#include <gtest/gtest.h>

#include "frame/call_mask.h"
#include "frame/host_binding.h"
#include "frame/mask_blend.h"
#include "frame/picture_access.h"
#include "frame/progress.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using standin::PictureFaults;

// Nothing to register: the tests here need only the binding to the host that bindAndRegister sets
// up.
const PluginTable kNoMethods = {0.0, nullptr, 0};

class FrameTest : public HostTest, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        bindAndRegister(&Host::resolve, kNoMethods);
        // Tests compare the whole event list with an exact expectation, so whatever the binding
        // recorded must be gone before they start.
        host().clearEvents();
    }
    Storage storage() const { return GetParam(); }
};

TEST_P(FrameTest, LockMapsThePixelRowsTheHostHolds) {
    const Handle picture = makeRandomPicture(7, 3, 24, storage(), 1);
    PixelLock lock;
    ASSERT_TRUE(lockPicture(picture, &lock));
    const RowGeometry rows = rowGeometry(lock);
    {
        // The block ends this second view of the pixels before the lock count is read, so that the
        // count shows lockPicture's own lock alone.
        standin::PixelAccess pixels(picture);
        EXPECT_EQ(lock.pixels, pixels.row(0));
        EXPECT_EQ(rows.rowStride, pixels.rowStride());
    }
    // Only a packed picture needs a global lock to be mapped. A section is reached without one, so
    // its count stays at 0 throughout.
    EXPECT_EQ(host().globalLockCount(picture), storage() == Storage::Packed ? 1u : 0u);
    unlockPicture(lock);
    EXPECT_EQ(host().globalLockCount(picture), 0u);

    // Bitmap sections are described in the asked-for kind; packed bitmaps fall back.
    const std::vector<std::string> section = {"REALLockPictureDescription", "unlockPictureDescription"};
    // Two requests but one release: the refused first request opened nothing, so only the second
    // has to be paired with an unlock.
    const std::vector<std::string> packed = {"REALLockPictureDescription", "lockPictureDescription",
                                             "unlockPictureDescription"};
    EXPECT_EQ(host().eventNames(), storage() == Storage::Section ? section : packed);
}

TEST_P(FrameTest, WithoutREALLockPictureDescriptionEveryLockFallsBack) {
    host().withdraw("REALLockPictureDescription");
    // SetUp has already bound the frame with the entry point present, so the binding is repeated
    // after the withdrawal. Its events are cleared so that the list below holds only the lock and
    // the unlock.
    bindAndRegister(&Host::resolve, kNoMethods);
    host().clearEvents();

    const Handle picture = makeRandomPicture(4, 4, 32, storage(), 2);
    PixelLock lock;
    ASSERT_TRUE(lockPicture(picture, &lock));
    // The fallback cannot ask for a kind, so the description comes back in whichever kind the
    // picture is stored as.
    EXPECT_EQ(lock.description.kind, storage() == Storage::Section ? standin::kSectionKind : standin::kPackedKind);
    unlockPicture(lock);
    EXPECT_EQ(host().eventNames(), (std::vector<std::string>{"lockPictureDescription", "unlockPictureDescription"}));
}

TEST_P(FrameTest, RowStrideIsImageSizeOverHeight) {
    // 5 pixels of 3 bytes padded to 16 bytes a row.
    const Handle picture = makeRandomPicture(5, 2, 24, storage(), 3);
    PixelLock lock;
    ASSERT_TRUE(lockPicture(picture, &lock));
    // The stride is derived from this field, not from the width: 32 bytes over 2 rows gives the 16
    // expected below.
    EXPECT_EQ(lock.header->biSizeImage, 32u);
    const RowGeometry rows = rowGeometry(lock);
    EXPECT_EQ(rows.bytesPerPixel, 3u);
    EXPECT_EQ(rows.rowStride, 16u);
    unlockPicture(lock);
}

INSTANTIATE_TEST_SUITE_P(BothStorageKinds, FrameTest, ::testing::Values(Storage::Section, Storage::Packed),
                         [](const auto& test) { return storageName(test.param); });

// Takes over FrameTest's binding, but its tests use TEST_F and so have no parameter. They must not
// call storage(), because GetParam is valid only in a TEST_P; they name a storage kind themselves.
class PictureGeometryTest : public FrameTest {};

TEST_F(PictureGeometryTest, ZeroImageSizeGetsTheStandardStride) {
    PictureFaults faults;
    // Dividing this by the height would give a stride of 0. The stride must come from the width
    // instead: 5 * 3 = 15 bytes, rounded up to a multiple of 4, is 16.
    faults.sizeImage = 0;
    const Handle picture = host().createPicture(5, 3, 24, Storage::Packed, faults);
    PixelLock lock;
    ASSERT_TRUE(lockPicture(picture, &lock));
    EXPECT_EQ(rowGeometry(lock).rowStride, 16u);
    unlockPicture(lock);
}

// One way in which a picture cannot be locked; `name` becomes the suffix of the test's name.
struct UnusableCase {
    const char* name;
    Storage storage;
    PictureFaults faults;
};

class UnusablePictureTest : public HostTest, public ::testing::WithParamInterface<UnusableCase> {};

// A side given as nullopt gets no override, so a case can spoil the width or the height alone.
PictureFaults describedAs(std::optional<int32_t> width, std::optional<int32_t> height) {
    PictureFaults faults;
    faults.describedWidth = width;
    faults.describedHeight = height;
    return faults;
}

PictureFaults withSizeImage(uint32_t sizeImage) {
    PictureFaults faults;
    faults.sizeImage = sizeImage;
    return faults;
}

PictureFaults unmappable() {
    PictureFaults faults;
    faults.unmappable = true;
    return faults;
}

PictureFaults describesNothing() {
    PictureFaults faults;
    faults.describesNothing = true;
    return faults;
}

// The faults are laid on a picture of 5 by 2 at 24 bits, with rows of 16 bytes. A described width
// of 6 needs 6 * 3 = 18 bytes, more than a row holds. An image size of 20 gives a stride of 20 / 2
// = 10, less than the 15 bytes of five pixels.
const UnusableCase kUnusableCases[] = {
    {"WidthZero", Storage::Section, describedAs(0, std::nullopt)},
    {"WidthNegative", Storage::Packed, describedAs(-5, std::nullopt)},
    {"HeightZero", Storage::Packed, describedAs(std::nullopt, 0)},
    {"HeightNegative", Storage::Section, describedAs(std::nullopt, -2)},
    {"WiderThanItsRows", Storage::Section, describedAs(6, std::nullopt)},
    {"StrideBelowRowBytes", Storage::Packed, withSizeImage(20)},
    {"SectionNotFoundByGetObject", Storage::Section, unmappable()},
    {"BlockNotLockable", Storage::Packed, unmappable()},
    {"SectionNotDescribed", Storage::Section, describesNothing()},
    {"PackedNotDescribed", Storage::Packed, describesNothing()},
};

TEST_P(UnusablePictureTest, LockFailsAndReleasesWhatItTook) {
    bindAndRegister(&Host::resolve, kNoMethods);
    const UnusableCase& unusable = GetParam();
    const Handle picture = host().createPicture(5, 2, 24, unusable.storage, unusable.faults);
    PixelLock lock;
    // A false result leaves the caller nothing to unlock, so the test doesn't call unlockPicture.
    // Whatever lockPicture had taken before it failed, it must have given back itself.
    EXPECT_FALSE(lockPicture(picture, &lock));
    EXPECT_EQ(host().globalLockCount(picture), 0u);
    // TearDown checks that the description was released exactly once.
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusablePictureTest, ::testing::ValuesIn(kUnusableCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MaskBlendPixel, BlendsEveryChannelOnceAnyMaskByteIsSet) {
    struct Case {
        uint8_t mask[3], source[3], filtered[3], expected[3];
    };
    const Case cases[] = {
        // White keeps the source, one level lower: (255 * s) >> 8.
        {{255, 255, 255}, {200, 100, 0}, {17, 18, 19}, {199, 99, 0}},
        // Black lets the filtered pixel through untouched.
        {{0, 0, 0}, {200, 100, 0}, {17, 18, 19}, {17, 18, 19}},
        // Bytes 0 and 1 have mask 0 yet are blended: (255 * o) >> 8; byte 2: (s + 254 * o) >> 8.
        {{0, 0, 1}, {200, 100, 50}, {100, 0, 200}, {99, 0, 198}},
        {{128, 64, 32}, {255, 255, 255}, {0, 0, 0}, {127, 63, 31}},
    };
    // A blended byte is (m * s + (255 - m) * o) >> 8, with m from the mask, s from the source and
    // o the filtered byte. In the last row o is 0, so mask 128 gives (128 * 255) >> 8 = 127.
    for (const Case& c : cases) {
        // The 77 stands in the fourth byte, which the blend must leave alone; the comparison below
        // covers it too.
        uint8_t result[4] = {c.filtered[0], c.filtered[1], c.filtered[2], 77};
        blendMaskedPixel(c.mask, c.source, result);
        EXPECT_EQ(std::vector<uint8_t>(result, result + 4),
                  (std::vector<uint8_t>{c.expected[0], c.expected[1], c.expected[2], 77}));
    }
}

TEST_F(PictureGeometryTest, MaskBlendPassPairsRowsByTheMasksOwnStrideAndReportsEveryTwentiethRow) {
    const int32_t width = 6, height = 45;
    // A 24-bit mask 10 pixels wider than the 32-bit pictures: white in even rows under
    // the picture, white in odd rows only beyond it.
    const Handle mask = makePicture(width + 10, height, 24, Storage::Packed, [&](int32_t x, int32_t y, uint8_t* p) {
        // White where both comparisons agree: (0, 0) is white, (0, 1) black and (8, 1) white
        // again. Stepping through the mask with a picture's stride would bring white into odd rows
        // and spoil the result.
        const bool white = (y % 2 == 0) == (x < width);
        p[0] = p[1] = p[2] = white ? 255 : 0;
    });
    const Handle source = makeUniformPicture(width, height, 32, Storage::Section, {200, 100, 10, 1});
    const Handle filtered = makeUniformPicture(width, height, 32, Storage::Section, {50, 60, 70, 2});
    const Handle object = progressObject();

    PixelLock sourceLock, resultLock;
    ASSERT_TRUE(lockPicture(source, &sourceLock));
    ASSERT_TRUE(lockPicture(filtered, &resultLock));
    CallMask callMask;
    ASSERT_TRUE(openMask(mask, width, height, &callMask));
    // The pass counts on from 1045, so rows 0, 20 and 40 report 1045, 1065 and 1085. The closing
    // 1090 comes from finishResult.
    maskBlendPass(maskedRows(passRows(sourceLock, resultLock), callMask), resolveProgress(object), 1045, 1090);
    closeMask(&callMask);
    unlockPicture(sourceLock);
    // finishResult unlocks the result itself and returns its handle, so resultLock must not be
    // unlocked again.
    EXPECT_EQ(finishResult(resultLock, 1090, resolveProgress(object)), filtered);

    for (int32_t y = 0; y < height; ++y) {
        // Under white, (255 * 200) >> 8 = 199, (255 * 100) >> 8 = 99 and (255 * 10) >> 8 = 9. The
        // fourth byte stays the filtered picture's 2 and does not take the source's 1.
        const std::vector<uint8_t> expected =
            y % 2 == 0 ? std::vector<uint8_t>{199, 99, 9, 2} : std::vector<uint8_t>{50, 60, 70, 2};
        for (int32_t x = 0; x < width; ++x) ASSERT_EQ(pixelBytes(filtered, x, y), expected) << x << "," << y;
    }
    EXPECT_EQ(host().progressCalls(object), (ProgressCalls{{1045, 1090}, {1065, 1090}, {1085, 1090}, {1090, 1090}}));
}

// Both a nil object and one without the interface give a null routine, so callers need to test
// only the routine.
TEST_F(PictureGeometryTest, ProgressNeedsAnObjectThatImplementsTheInterface) {
    EXPECT_EQ(resolveProgress(0).routine, nullptr);
    EXPECT_TRUE(host().eventNames().empty()) << "nil asks the host nothing";
    EXPECT_EQ(resolveProgress(host().createObject(false)).routine, nullptr);
    EXPECT_NE(resolveProgress(host().createObject(true)).routine, nullptr);
}

TEST_F(PictureGeometryTest, FinishResultWithoutProgressOnlyUnlocks) {
    const Handle picture = makeRandomPicture(3, 3, 32, Storage::Packed, 4);
    PixelLock lock;
    ASSERT_TRUE(lockPicture(picture, &lock));
    // Drops the events of locking, so that the list below shows what finishResult does by itself.
    host().clearEvents();
    EXPECT_EQ(finishResult(lock, 3, resolveProgress(0)), picture);
    EXPECT_EQ(host().eventNames(), (std::vector<std::string>{"unlockPictureDescription"}));
    EXPECT_EQ(host().globalLockCount(picture), 0u);
}

}  // namespace
