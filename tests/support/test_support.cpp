#include "tests/support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace testing_support {

namespace fs = std::filesystem;

std::string pluginDirectory() {
    // A test program in build/tests finds its plug-ins in build/plugins, whatever the current
    // directory is.
    return (fs::path(standin::executableDirectory()).parent_path() / "plugins").string();
}

FreshPlugin::FreshPlugin(const std::string& name) {
    static std::atomic<int> copies{0};
    const fs::path original = fs::path(pluginDirectory()) / (name + standin::pluginExtension());
    // Drawn once per process, so all its copies share one parent folder, while test programs
    // running side by side will hardly meet in the same one.
    static const std::string processTag = std::to_string(std::random_device{}());
    const fs::path folder = fs::temp_directory_path() / ("plugin-copies-" + processTag);
    fs::create_directories(folder);
    // The counter gives each copy a folder of its own, 0 for the first and 1 for the next, while
    // the file keeps its name. A loader asked for a path it already has loaded hands back the same
    // module with its old state, so the paths must differ.
    const fs::path copyFolder = folder / std::to_string(copies++);
    fs::create_directories(copyFolder);
    copyPath_ = (copyFolder / (name + standin::pluginExtension())).string();
    fs::copy_file(original, copyPath_, fs::copy_options::overwrite_existing);
    plugin_ = standin::loadPlugin(copyPath_);
}

FreshPlugin::~FreshPlugin() {
    // Unloading comes first because Windows does not delete the file of a loaded module.
    standin::unloadPlugin(plugin_);
    // The copy, its own folder, and the process's folder once it is empty.
    std::error_code ignored;
    const fs::path copyFolder = fs::path(copyPath_).parent_path();
    // With an error code these calls report failure instead of throwing, which a destructor must
    // not do. Removing a folder fails while it still holds something, so the process's folder
    // survives until its last copy is gone.
    fs::remove(copyPath_, ignored);
    fs::remove(copyFolder, ignored);
    fs::remove(copyFolder.parent_path(), ignored);
}

void HostTest::SetUp() {
    host().reset();
    host().checkingStorage = true;
}

void HostTest::TearDown() {
    // The locks are checked while the handles still stand for live pictures. The storage faults
    // are read last, since freeing the pictures can add to them.
    expectReleased(host().pictureHandles(), "at the end of the test");
    for (const std::string& mismatch : host().floatingPointMismatches()) ADD_FAILURE() << mismatch;
    // Freeing checks each picture's guard space.
    for (Handle picture : host().pictureHandles()) host().destroyPicture(picture);
    EXPECT_EQ(host().storageFaults(), std::vector<std::string>{}) << "nothing may write outside a new picture's pixels";
}

void PluginTest::SetUp() {
    HostTest::SetUp();
    plugin_ = std::make_unique<FreshPlugin>(pluginName_);
    // What the plug-in did while loading is dropped, so a test that expects an empty record sees
    // only its own calls.
    host().clearEvents();
}

void PluginTest::TearDown() {
    // The host's checks run and the pictures are freed while the plug-in is still loaded; the
    // reset then unloads it and deletes its copy.
    HostTest::TearDown();
    plugin_.reset();
}

// A method that is not registered gives 0, the same as a filter's nil, but also records a failure,
// so a test expecting nil cannot pass merely because the name is wrong.
Handle HostTest::call(const std::string& method, const std::vector<Argument>& arguments) {
    const standin::Registration* registration = host().findMethod(method);
    if (!registration) {
        ADD_FAILURE() << method << " is not registered";
        return 0;
    }
    return host().call(*registration, arguments);
}

// Pixels are painted row by row from the left, an order makeRandomPicture relies on. At 24 bits
// the painter must leave pixel[3] alone: it belongs to the next pixel or lies past the row's
// pixels.
Handle makePicture(int32_t width, int32_t height, uint32_t depth, Storage storage, const Painter& paint,
                   const standin::PictureFaults& faults) {
    const Handle picture = Host::instance().createPicture(width, height, depth, storage, faults);
    standin::PixelAccess pixels(picture);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) paint(x, y, pixels.pixel(x, y));
    }
    return picture;
}

Handle makeUniformPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, std::vector<uint8_t> bytes) {
    return makePicture(width, height, depth, storage, [&](int32_t, int32_t, uint8_t* pixel) {
        // Bytes beyond the depth are ignored, and with too short a list the remaining bytes of
        // each pixel keep the new picture's pattern.
        for (uint32_t k = 0; k < depth / 8 && k < bytes.size(); ++k) pixel[k] = bytes[k];
    });
}

Handle makeRandomPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, uint32_t seed) {
    // The standard fixes this generator's sequence, and one draw is spent per byte, keeping its
    // low 8 bits. Size, depth and seed therefore settle the pixels, the same for both storage
    // kinds; another order of painting or drawing would change every golden hash.
    std::mt19937 random(seed);
    return makePicture(width, height, depth, storage, [&](int32_t, int32_t, uint8_t* pixel) {
        for (uint32_t k = 0; k < depth / 8; ++k) pixel[k] = static_cast<uint8_t>(random());
    });
}

std::vector<uint8_t> pixelBytes(Handle picture, int32_t x, int32_t y) {
    standin::PixelAccess pixels(picture);
    const uint8_t* pixel = pixels.pixel(x, y);
    // The bytes are copied out, so the result outlives the access: three of them at 24 bits, four
    // at 32. A vector it is compared with needs that same length.
    return std::vector<uint8_t>(pixel, pixel + pixels.bytesPerPixel());
}

bool untouchedNewPicture(Handle picture) {
    standin::PixelAccess pixels(picture);
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (size_t offset = 0; offset < pixels.rowStride(); ++offset) {
            if (pixels.row(y)[offset] != standin::newPicturePattern(offset, y)) return false;
        }
    }
    return true;
}

void expectEveryColourWritten(const std::function<Handle()>& run, FourthByte fourth) {
    Host& host = Host::instance();
    const Handle first = run();
    host.newPicturePatternInverted = true;
    const Handle second = run();
    // Put back before the assertions, because a failing ASSERT_NE returns from this function at
    // once and would leave the pattern inverted for later pictures.
    host.newPicturePatternInverted = false;
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    standin::PixelAccess a(first);
    standin::PixelAccess b(second);
    int wrong = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        for (int32_t x = 0; x < a.width(); ++x) {
            for (uint32_t k = 0; k < a.bytesPerPixel(); ++k) {
                // A byte left alone keeps the pattern in both pictures; a written one
                // cannot, whatever it was given, since the two patterns differ everywhere.
                const size_t offset = static_cast<size_t>(x) * a.bytesPerPixel() + k;
                const uint8_t pattern = standin::newPicturePattern(offset, y);
                // Say the pattern is 90, inverted 165. A filter that writes 90 both times matches
                // the first pattern but not the second, so the byte counts as written. The cast is
                // needed because ~90 is the int -91, which would never equal the stored 165.
                const bool written = a.pixel(x, y)[k] != pattern || b.pixel(x, y)[k] != static_cast<uint8_t>(~pattern);
                const bool mustBeWritten = k < 3 || fourth == FourthByte::Written;
                // The counter moves only on a mismatch; the first three are described one by one
                // and the rest show only in the total below.
                if (written != mustBeWritten && ++wrong <= 3) {
                    ADD_FAILURE() << "byte " << k << " of pixel (" << x << ", " << y << ") "
                                  << (written ? "was written" : "was not written");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "bytes written otherwise than stated";
}

// Compares with the plain pattern, so it suits pictures made while the pattern was not inverted.
// byteIndex must be below the bytes per pixel, or the neighbouring pixel is read.
bool byteUntouched(Handle picture, uint32_t byteIndex) {
    standin::PixelAccess pixels(picture);
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (int32_t x = 0; x < pixels.width(); ++x) {
            const size_t offset = static_cast<size_t>(x) * pixels.bytesPerPixel() + byteIndex;
            if (pixels.row(y)[offset] != standin::newPicturePattern(offset, y)) return false;
        }
    }
    return true;
}

uint64_t foldHash(uint64_t hash, const uint8_t* bytes, size_t count) {
    // Unsigned overflow wraps, as the hash requires. Since the running value is passed in and
    // returned, folding pixel after pixel gives the same hash as one pass over all the bytes.
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Row padding is left out, so equal pixels hash alike in both storage kinds. The size is not part
// of the hash either.
uint64_t pictureHash(Handle picture) {
    standin::PixelAccess pixels(picture);
    uint64_t hash = kHashBasis;
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (int32_t x = 0; x < pixels.width(); ++x) hash = foldHash(hash, pixels.pixel(x, y), pixels.bytesPerPixel());
    }
    return hash;
}

int countDifferentPixels(Handle a, Handle b, uint32_t bytes) {
    standin::PixelAccess first(a);
    standin::PixelAccess second(b);
    int different = 0;
    for (int32_t y = 0; y < first.height(); ++y) {
        for (int32_t x = 0; x < first.width(); ++x) {
            // Only the first picture's size bounds the loops, so the second must be at least as
            // large. With 3 for `bytes` the fourth byte is ignored; 4 needs 32-bit pictures.
            if (!std::equal(first.pixel(x, y), first.pixel(x, y) + bytes, second.pixel(x, y))) ++different;
        }
    }
    return different;
}

const char* storageName(Storage storage) {
    return storage == Storage::Section ? "Section" : "Packed";
}

std::vector<int64_t> releasedPictures() {
    std::vector<int64_t> released;
    for (const auto& event : Host::instance().events()) {
        if (event.entryPoint == "unlockPictureDescription") released.push_back(event.arguments[0]);
    }
    return released;
}

int countEvents(const std::string& entryPoint) {
    int count = 0;
    for (const auto& event : Host::instance().events()) count += event.entryPoint == entryPoint;
    return count;
}

// An empty answer means either that the entry point was never called or that its first call had no
// arguments.
std::vector<int64_t> argumentsOfFirst(const std::string& entryPoint) {
    for (const auto& event : Host::instance().events()) {
        if (event.entryPoint == entryPoint) return event.arguments;
    }
    return {};
}

std::vector<Handle> picturesMadeAfter(Handle mark) {
    std::vector<Handle> made;
    for (Handle picture : Host::instance().pictureHandles()) {
        if (picture > mark) made.push_back(picture);
    }
    return made;
}

void expectReleased(const std::vector<Handle>& pictures, const std::string& when) {
    for (Handle picture : pictures) {
        EXPECT_EQ(Host::instance().lockBalance(picture), standin::LockBalance{})
            << "picture " << picture << ", " << when;
    }
}

std::vector<UnusableMask> makeUnusableMasks(int32_t width, int32_t height, Storage storage) {
    Host& host = Host::instance();
    standin::PictureFaults describedAs16Bits, describedAs32Bits, unmappable, describesNothing;
    describedAs16Bits.describedDepth = 16;
    describedAs32Bits.describedDepth = 32;
    unmappable.unmappable = true;
    describesNothing.describesNothing = true;
    // The width and height should be at least 2, so that the smaller masks still have pixels: for
    // 8 by 6 they are 7 by 6 and 8 by 5. Those two have usable depths, which leaves the size as
    // their only flaw. The pictures stay with the host until it frees them.
    return {
        {"one pixel narrower", host.createPicture(width - 1, height, 24, storage), false},
        {"one row lower", host.createPicture(width, height - 1, 32, storage), false},
        {"described as 16 bits", host.createPicture(width, height, 32, storage, describedAs16Bits), false},
        {"8 bits", host.createPicture(width, height, 8, storage), false},
        {"cannot be mapped", host.createPicture(width, height, 24, storage, unmappable), true},
        {"16 bits described as 32", host.createPicture(width, height, 16, storage, describedAs32Bits), true},
        {"describes nothing", host.createPicture(width, height, 24, storage, describesNothing), false},
    };
}

namespace {

struct PictureShape {
    int32_t width;
    int32_t height;
    uint32_t depth;
};

// Rows one byte shorter than the pixels of a row, as a packed header's image size can claim.
uint32_t rowsShorterThanTheirWidth(const PictureShape& shape) {
    // For 10 by 6 pixels at 32 bits this is (10 * 32 / 8 - 1) * 6 = 39 * 6 = 234 bytes, where the
    // pixels need 240. The width must not be 0, or the subtraction wraps round.
    return (static_cast<uint32_t>(shape.width) * shape.depth / 8 - 1) * static_cast<uint32_t>(shape.height);
}

// Sections carry Windows' own header, so a fault of the header's fields needs packed storage.
enum class Needs { AnyStorage, PackedSource, PackedNewPictures };

// One way to break a call. breakSource fills in the faults the source is created with, while
// breakHost changes the host's settings after source and mask have been made.
struct HostFault {
    const char* name;
    void (*breakHost)(Host& host, const PictureShape& source);                        // or null
    void (*breakSource)(standin::PictureFaults* faults, const PictureShape& source);  // or null
    Needs needs;
};

// Each entry breaks either the host or the source, never both. Faults that depend on the source
// take its shape: a 32-bit source gets a 24-bit result and any other a 32-bit one, and a source 20
// rows high gets a result described as 19.
const HostFault kHostFaults[] = {
    {"NewPictureFails", [](Host& host, const PictureShape&) { host.newPictureFails = true; }, nullptr,
     Needs::AnyStorage},
    {"ResultCannotBeLocked", [](Host& host, const PictureShape&) { host.newPictureFaults.unmappable = true; }, nullptr,
     Needs::AnyStorage},
    {"ResultIsNotDescribed", [](Host& host, const PictureShape&) { host.newPictureFaults.describesNothing = true; },
     nullptr, Needs::AnyStorage},
    {"ResultHasAnotherDepth",
     [](Host& host, const PictureShape& source) { host.newPictureDepth = source.depth == 32 ? 24 : 32; }, nullptr,
     Needs::AnyStorage},
    {"ResultIsSmaller",
     [](Host& host, const PictureShape& source) { host.newPictureFaults.describedHeight = source.height - 1; }, nullptr,
     Needs::AnyStorage},
    {"ResultRowsShorterThanItsWidth",
     [](Host& host, const PictureShape& source) {
         host.newPictureFaults.sizeImage = rowsShorterThanTheirWidth(source);
     },
     nullptr, Needs::PackedNewPictures},
    {"SourceCannotBeLocked", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->unmappable = true; },
     Needs::AnyStorage},
    {"SourceIsNotDescribed", nullptr,
     [](standin::PictureFaults* f, const PictureShape&) { f->describesNothing = true; }, Needs::AnyStorage},
    {"SourceWidthZero", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->describedWidth = 0; },
     Needs::AnyStorage},
    {"SourceHeightNegative", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->describedHeight = -3; },
     Needs::AnyStorage},
    {"SourceRowsShorterThanItsWidth", nullptr,
     [](standin::PictureFaults* f, const PictureShape& s) { f->sizeImage = rowsShorterThanTheirWidth(s); },
     Needs::PackedSource},
};

// The two needs look at different pictures: with a section source and packed new pictures, the
// result's short rows are tried but the source's are not.
bool applies(const HostFault& fault, Storage source, Storage newPictures) {
    switch (fault.needs) {
        case Needs::PackedSource: return source == Storage::Packed;
        case Needs::PackedNewPictures: return newPictures == Storage::Packed;
        default: return true;
    }
}

// Calls `run` and expects it to give nil without a report, or a picture, and to leave the
// source, the mask and every picture made after the progress object released.
void expectCallReleasesEverything(const FilterRun& run, Handle source, Handle mask, Handle progress, bool givesNil,
                                  const std::string& what) {
    const Handle result = run(source, mask, progress);
    if (givesNil) {
        EXPECT_EQ(result, 0u) << what;
        EXPECT_TRUE(Host::instance().progressCalls(progress).empty()) << what;
    } else {
        EXPECT_NE(result, 0u) << what;
    }
    // The progress object was made after the source and the mask and before the call, so the
    // handles above it are the call's own pictures; source and mask have to be added by hand.
    std::vector<Handle> touched = picturesMadeAfter(progress);
    touched.push_back(source);
    if (mask) touched.push_back(mask);
    expectReleased(touched, what + " (source " + std::to_string(source) + ", mask " + std::to_string(mask) + ")");
}

}  // namespace

void expectHostFaultsReleaseEverything(int32_t width, int32_t height, uint32_t depth, Storage storage,
                                       UnusableMaskGives unusableMask, const FilterRun& run) {
    Host& host = Host::instance();
    const PictureShape shape{width, height, depth};
    for (Storage newPictures : {Storage::Section, Storage::Packed}) {
        const std::string made = std::string(", new pictures ") + storageName(newPictures);
        for (const HostFault& fault : kHostFaults) {
            if (!applies(fault, storage, newPictures)) continue;
            for (bool masked : {false, true}) {
                // Each round starts from plain settings, so that a fault of the previous round
                // cannot hide this one's. The storage kind is a setting too and is chosen after
                // the reset.
                host.resetSettings();
                host.newPictureStorage = newPictures;
                standin::PictureFaults sourceFaults;
                if (fault.breakSource) fault.breakSource(&sourceFaults, shape);
                const Handle source = host.createPicture(width, height, depth, storage, sourceFaults);
                const Handle mask = masked ? makeUniformPicture(width, height, 24, storage, {0, 0, 0}) : 0;
                // Comes after the source and the mask are made, so that the changed settings meet
                // only what the call itself asks for.
                if (fault.breakHost) fault.breakHost(host, shape);
                expectCallReleasesEverything(run, source, mask, host.createObject(true), true,
                                             fault.name + std::string(masked ? ", masked" : "") + made);
            }
        }
        // Clears the last fault of the table; with it still in force the calls below could give
        // nil for a reason other than the mask.
        host.resetSettings();
        host.newPictureStorage = newPictures;
        for (const UnusableMask& mask : makeUnusableMasks(width, height, storage)) {
            const Handle source = host.createPicture(width, height, depth, storage);
            expectCallReleasesEverything(run, source, mask.picture, host.createObject(true),
                                         unusableMask == UnusableMaskGives::Nil,
                                         std::string("mask ") + mask.name + made);
        }
    }
    host.resetSettings();
}

void capThreads(int threads) {
#ifdef _WIN32
    // On Windows an assignment with nothing after the equals sign removes the variable, so 0 has
    // the same effect here as unsetenv below. The setting lasts for the process until it is
    // changed again.
    _putenv(("FILTERS_THREADS=" + (threads == 0 ? std::string() : std::to_string(threads))).c_str());
#else
    if (threads == 0) {
        unsetenv("FILTERS_THREADS");
    } else {
        setenv("FILTERS_THREADS", std::to_string(threads).c_str(), 1);
    }
#endif
}

}  // namespace testing_support

namespace standin {

// GoogleTest finds this through the namespace of its argument, so it has to stay in standin beside
// LockBalance.
void PrintTo(const LockBalance& balance, std::ostream* out) {
    *out << balance.openDescriptions << " open descriptions, " << balance.globalLocks << " global locks";
}

}  // namespace standin
