#include "tests/support/test_support.h"

#include <atomic>
#include <filesystem>
#include <random>

namespace testing_support {

namespace fs = std::filesystem;

std::string pluginDirectory() {
    return (fs::path(standin::executableDirectory()).parent_path() / "plugins").string();
}

FreshPlugin::FreshPlugin(const std::string& name) {
    static std::atomic<int> copies{0};
    const fs::path original = fs::path(pluginDirectory()) / (name + standin::pluginExtension());
    static const std::string processTag = std::to_string(std::random_device{}());
    const fs::path folder = fs::temp_directory_path() / ("plugin-copies-" + processTag);
    fs::create_directories(folder);
    const fs::path copyFolder = folder / std::to_string(copies++);
    fs::create_directories(copyFolder);
    copyPath_ = (copyFolder / (name + standin::pluginExtension())).string();
    fs::copy_file(original, copyPath_, fs::copy_options::overwrite_existing);
    plugin_ = standin::loadPlugin(copyPath_);
}

FreshPlugin::~FreshPlugin() {
    standin::unloadPlugin(plugin_);
    // The copy, its own folder, and the process's folder once it is empty.
    std::error_code ignored;
    const fs::path copyFolder = fs::path(copyPath_).parent_path();
    fs::remove(copyPath_, ignored);
    fs::remove(copyFolder, ignored);
    fs::remove(copyFolder.parent_path(), ignored);
}

void HostTest::SetUp() {
    host().reset();
    host().checkingStorage = true;
}

void HostTest::TearDown() {
    if (!descriptionsStayOpen_) {
        EXPECT_EQ(host().openDescriptions(), 0) << "every picture description taken must be released once";
    }
    for (Handle picture : pictures_) EXPECT_EQ(host().globalLockCount(picture), 0u);
    for (const std::string& mismatch : host().floatingPointMismatches()) ADD_FAILURE() << mismatch;
    // Freeing checks each picture's guard space.
    for (Handle picture : host().pictureHandles()) host().destroyPicture(picture);
    EXPECT_EQ(host().storageFaults(), std::vector<std::string>{}) << "nothing may write outside a new picture's pixels";
}

void PluginTest::SetUp() {
    HostTest::SetUp();
    plugin_ = std::make_unique<FreshPlugin>(pluginName_);
    host().clearEvents();
}

void PluginTest::TearDown() {
    HostTest::TearDown();
    plugin_.reset();
}

Handle HostTest::call(const std::string& method, const std::vector<Argument>& arguments) {
    const standin::Registration* registration = host().findMethod(method);
    if (!registration) {
        ADD_FAILURE() << method << " is not registered";
        return 0;
    }
    const Handle result = host().call(*registration, arguments);
    if (result) pictures_.push_back(result);
    return result;
}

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
        for (uint32_t k = 0; k < depth / 8 && k < bytes.size(); ++k) pixel[k] = bytes[k];
    });
}

Handle makeRandomPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, uint32_t seed) {
    std::mt19937 random(seed);
    return makePicture(width, height, depth, storage, [&](int32_t, int32_t, uint8_t* pixel) {
        for (uint32_t k = 0; k < depth / 8; ++k) pixel[k] = static_cast<uint8_t>(random());
    });
}

std::vector<uint8_t> pixelBytes(Handle picture, int32_t x, int32_t y) {
    standin::PixelAccess pixels(picture);
    const uint8_t* pixel = pixels.pixel(x, y);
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
                const bool written = a.pixel(x, y)[k] != pattern || b.pixel(x, y)[k] != static_cast<uint8_t>(~pattern);
                const bool mustBeWritten = k < 3 || fourth == FourthByte::Written;
                if (written != mustBeWritten && ++wrong <= 3) {
                    ADD_FAILURE() << "byte " << k << " of pixel (" << x << ", " << y << ") "
                                  << (written ? "was written" : "was not written");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "bytes written otherwise than stated";
}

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
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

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

std::vector<int64_t> argumentsOfFirst(const std::string& entryPoint) {
    for (const auto& event : Host::instance().events()) {
        if (event.entryPoint == entryPoint) return event.arguments;
    }
    return {};
}

namespace {

struct PictureShape {
    int32_t width;
    int32_t height;
    uint32_t depth;
};

struct HostFault {
    const char* name;
    void (*breakHost)(Host& host, const PictureShape& source);                        // or null
    void (*breakSource)(standin::PictureFaults* faults, const PictureShape& source);  // or null
    bool packedOnly;  // sections carry Windows' own header
};

const HostFault kHostFaults[] = {
    {"NewPictureFails", [](Host& host, const PictureShape&) { host.newPictureFails = true; }, nullptr, false},
    {"ResultCannotBeLocked", [](Host& host, const PictureShape&) { host.newPictureFaults.unmappable = true; }, nullptr,
     false},
    {"ResultIsNotDescribed", [](Host& host, const PictureShape&) { host.newPictureFaults.describesNothing = true; },
     nullptr, false},
    {"ResultHasAnotherDepth",
     [](Host& host, const PictureShape& source) { host.newPictureDepth = source.depth == 32 ? 24 : 32; }, nullptr,
     false},
    {"ResultIsSmaller",
     [](Host& host, const PictureShape& source) { host.newPictureFaults.describedHeight = source.height - 1; }, nullptr,
     false},
    {"SourceCannotBeLocked", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->unmappable = true; },
     false},
    {"SourceIsNotDescribed", nullptr,
     [](standin::PictureFaults* f, const PictureShape&) { f->describesNothing = true; }, false},
    {"SourceWidthZero", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->describedWidth = 0; }, false},
    {"SourceHeightNegative", nullptr, [](standin::PictureFaults* f, const PictureShape&) { f->describedHeight = -3; },
     false},
    {"SourceRowsShorterThanItsWidth", nullptr,
     [](standin::PictureFaults* f, const PictureShape& s) {
         f->sizeImage = (static_cast<uint32_t>(s.width) * s.depth / 8 - 1) * static_cast<uint32_t>(s.height);
     },
     true},
};

}  // namespace

void expectHostFaultsGiveNil(int32_t width, int32_t height, uint32_t depth, Storage storage, const FilterRun& run) {
    Host& host = Host::instance();
    const PictureShape shape{width, height, depth};
    for (const HostFault& fault : kHostFaults) {
        if (fault.packedOnly && storage != Storage::Packed) continue;
        host.resetSettings();
        standin::PictureFaults sourceFaults;
        if (fault.breakSource) fault.breakSource(&sourceFaults, shape);
        const Handle source = host.createPicture(width, height, depth, storage, sourceFaults);
        if (fault.breakHost) fault.breakHost(host, shape);
        const Handle object = host.createObject(true);
        EXPECT_EQ(run(source, object), 0u) << fault.name;
        EXPECT_TRUE(host.progressCalls(object).empty()) << fault.name;
        EXPECT_EQ(host.openDescriptions(), 0) << fault.name;
        EXPECT_EQ(host.globalLockCount(source), 0u) << fault.name;
    }
    host.resetSettings();
}

}  // namespace testing_support
