// The checking host against stand-in filters with one planted fault each: a read into
// row padding, a write into the source, an unwritten result pixel, writes outside a new
// picture's pixels. The stand-ins go through the frame as a plug-in does.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/host_binding.h"
#include "frame/picture_access.h"
#include "frame/progress.h"
#include "standin_host/address_poisoning.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

const PluginTable kNoMethods = {0.0, nullptr, 0};

// What a stand-in filter does wrong, besides writing every colour byte of its result.
enum class Plant { Nothing, ReadPastRowEnd, WriteSource, SkipPixel, WriteResultPadding, WritePackedHeader };
// Read by standInFilter on every call. SetUp and TearDown both reset it, so a fault planted by one
// test does not reach the next.
Plant planted = Plant::Nothing;
// Volatile, so that the store, and with it the stray read that supplies its value, cannot be
// optimised away.
volatile uint8_t readSink;

uint8_t* pixelRow(const PixelLock& lock, const RowGeometry& rows, int32_t y) {
    return lock.pixels + static_cast<size_t>(y) * rows.rowStride;
}

// Inverts the three colour bytes of each pixel, then commits the planted fault. It returns 0 if a
// lock or the result fails, and a failed result unlocks the source first so that its lock does not
// outlive the call.
HostHandle standInFilter(HostHandle sourcePicture) {
    PixelLock source;
    PixelLock result;
    if (!lockSource(sourcePicture, SourceDepths::TwentyFourOrThirtyTwo, 1, &source)) return 0;
    if (!createResult(source, source.header->biBitCount, &result)) {
        unlockPicture(source);
        return 0;
    }
    // The result is created from the source with the same bit count, so one geometry serves both.
    const RowGeometry rows = rowGeometry(source);
    const size_t rowBytes = static_cast<size_t>(rows.width) * rows.bytesPerPixel;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* in = pixelRow(source, rows, y);
        uint8_t* out = pixelRow(result, rows, y);
        for (int32_t x = 0; x < rows.width; ++x) {
            // The picture must be at least 3 by 2 for this fault to happen at all.
            if (planted == Plant::SkipPixel && x == 2 && y == 1) continue;
            for (uint32_t k = 0; k < 3; ++k) out[x * rows.bytesPerPixel + k] = static_cast<uint8_t>(~in[x * rows.bytesPerPixel + k]);
        }
    }
    // The faults go through pointers taken from the locks, so they must come before either picture
    // is unlocked or finished.
    switch (planted) {
        // Index rowBytes is the first byte after the pixels, 15 for 5 pixels of 3 bytes. A width
        // without padding, such as 4 at 24 bits, would make this a read of the next row.
        case Plant::ReadPastRowEnd: readSink = pixelRow(source, rows, 0)[rowBytes]; break;
        // Flipping a bit changes the byte whatever the random picture holds; storing a constant
        // might not.
        case Plant::WriteSource: pixelRow(source, rows, 1)[0] ^= 1; break;
        case Plant::WriteResultPadding: pixelRow(result, rows, 0)[rowBytes] = 0; break;
        case Plant::WritePackedHeader: const_cast<BITMAPINFOHEADER*>(result.header)->biWidth ^= 1; break;
        default: break;
    }
    unlockPicture(source);
    return finishResult(result, rows.height, resolveProgress(0));
}

// Calls standInFilter through a hand-built registration, so that each test can choose the fault
// and then look at what the host recorded.
class CheckingHostTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        bindAndRegister(&Host::resolve, kNoMethods);
        filter_.declaration = *standin::parseDeclaration("StandIn(src as Picture) as Picture");
        // The cast drops the function's type, so the compiler cannot check it against the
        // declaration above: both must keep one picture in and one picture out.
        filter_.record.handler = reinterpret_cast<void*>(&standInFilter);
        planted = Plant::Nothing;
    }
    void TearDown() override {
        planted = Plant::Nothing;
        host().clearStorageFaults();  // the tests below look at them themselves
        HostTest::TearDown();
    }
    Handle run(Handle source) { return host().call(filter_, {Argument::object(source)}); }
    // What a call with the planted fault leaves in the host's findings.
    std::vector<std::string> faultsOf(Plant plant, Storage storage) {
        planted = plant;
        // 5 by 3 at 24 bits has a padding byte in each row and contains pixel (2, 1), so every
        // planted fault has its target.
        run(makeRandomPicture(5, 3, 24, storage, 7));
        planted = Plant::Nothing;
        // This destroys all of the host's pictures, not just this call's two, so a test must not
        // keep a handle across faultsOf.
        for (Handle picture : host().pictureHandles()) host().destroyPicture(picture);
        return host().storageFaults();
    }

    standin::Registration filter_;
};

TEST_F(CheckingHostTest, AFaultlessFilterLeavesNoFindings) {
    // No clearing is needed between the storages, because the first pass already expects an empty
    // list.
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        EXPECT_EQ(faultsOf(Plant::Nothing, storage), std::vector<std::string>{}) << storageName(storage);
    }
}

TEST_F(CheckingHostTest, AnUnwrittenResultPixelIsNamed) {
    const Handle source = makeRandomPicture(5, 3, 32, Storage::Section, 3);
    // The faultless run comes first to show that the check passes, so the failure below can only
    // come from the skipped pixel.
    expectEveryColourWritten([&] { return run(source); }, FourthByte::Kept);
    planted = Plant::SkipPixel;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // While the reporter lives, this expected failure is collected in failures instead of
        // failing the test; the inner braces end that before the assertions.
        expectEveryColourWritten([&] { return run(source); }, FourthByte::Kept);
    }
    // Stops here on an empty array, whose element 0 must not be asked for.
    ASSERT_GT(failures.size(), 0);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("byte 0 of pixel (2, 1) was not written"),
              std::string::npos);
}

// Under AddressSanitizer a write into padding stops the call at once; elsewhere the host
// finds it after the call.
TEST_F(CheckingHostTest, WritesWhereNothingMayWriteAreFound) {
    struct Case {
        Plant plant;
        Storage storage;
        const char* finding;
        // True where AddressSanitizer ends the process at the write, so that no finding can be
        // read afterwards.
        bool forbiddenToTheSanitizer;
    };
    const Case cases[] = {
        {Plant::WriteSource, Storage::Packed, "of its storage changed in a call that got it as an argument", false},
        {Plant::WritePackedHeader, Storage::Packed, "its packed header was written", false},
        {Plant::WriteResultPadding, Storage::Section, "the padding of row 0 was written", true},
        {Plant::WriteResultPadding, Storage::Packed, "the padding of row 0 was written", true},
    };
    for (const Case& c : cases) {
        // The header and padding faults hit the result, so new pictures need the case's storage as
        // well as the source.
        host().newPictureStorage = c.storage;
#ifdef STANDIN_ADDRESS_SANITIZER
        if (c.forbiddenToTheSanitizer) {
            // The death test runs the call in a child process, so this process gains no findings
            // and can go on without clearing them.
            EXPECT_DEATH(faultsOf(c.plant, c.storage), "AddressSanitizer") << c.finding;
            continue;
        }
#endif
        const std::vector<std::string> faults = faultsOf(c.plant, c.storage);
        ASSERT_FALSE(faults.empty()) << c.finding;
        EXPECT_NE(faults[0].find(c.finding), std::string::npos) << faults[0];
        // Without this, faults[0] of the next case would still be this case's finding.
        host().clearStorageFaults();
    }
}

TEST_F(CheckingHostTest, LockBalanceCountsEachPicturesDescriptionsAndGlobalLocks) {
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        const Handle picture = makeRandomPicture(3, 2, 24, storage, 1);
        PixelLock lock;
        ASSERT_TRUE(lockPicture(picture, &lock));
        // A lock counts one description in either storage and one global lock for a packed picture
        // only; unlocking must bring both back to zero.
        EXPECT_EQ(host().lockBalance(picture), (standin::LockBalance{1, storage == Storage::Packed ? 1u : 0u}));
        unlockPicture(lock);
        EXPECT_EQ(host().lockBalance(picture), standin::LockBalance{});
    }
    const Handle made = callNewPicture(4, 4, 24);
    const std::vector<Handle> live = host().pictureHandles();
    EXPECT_NE(std::find(live.begin(), live.end(), made), live.end()) << "new pictures are counted too";
}

TEST_F(CheckingHostTest, PicturesTooLargeForTheHeadersByteCountAreRefused) {
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        // 32768 * 32768 * 4 is 2^32, one more than 32 bits can hold. The 65536 by 1 picture needs
        // only 196608 bytes, which shows that a long side alone is not refused.
        EXPECT_EQ(host().createPicture(32768, 32768, 32, storage), 0u) << storageName(storage);
        EXPECT_NE(host().createPicture(65536, 1, 24, storage), 0u) << storageName(storage);
    }
}

// A write into a bitmap-section source faults at once: its pages are read-only during the call.
TEST_F(CheckingHostTest, AWriteIntoASectionSourceStopsTheCall) {
    const Handle source = makeRandomPicture(5, 3, 24, Storage::Section, 7);
    planted = Plant::WriteSource;
    // The empty pattern accepts any message: only the death itself is tested.
    EXPECT_DEATH(run(source), "");
}

#ifdef STANDIN_ADDRESS_SANITIZER
// 5 pixels of 3 bytes leave one byte of padding per 16-byte row.
TEST_F(CheckingHostTest, AReadIntoRowPaddingStopsTheCall) {
    for (Storage storage : {Storage::Section, Storage::Packed}) {
        const Handle source = makeRandomPicture(5, 3, 24, storage, 7);
        // Stays set here, since only the child process runs the filter; TearDown resets it.
        planted = Plant::ReadPastRowEnd;
        EXPECT_DEATH(run(source), "READ of size 1") << storageName(storage);
    }
}
#endif

}  // namespace
