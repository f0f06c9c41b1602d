// Shared by the test programs: a fresh stand-in host per test, private copies of the
// plug-ins, and pictures to feed them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace testing_support {

using standin::Argument;
using standin::Handle;
using standin::Host;
using standin::Storage;

typedef std::vector<std::pair<int32_t, int32_t>> ProgressCalls;

// The folder the build puts the plug-ins in, beside the test programs' own folder.
std::string pluginDirectory();

// A private copy of a built plug-in, loaded afresh so that its entry-point slots start
// empty; unloaded and deleted again at the end of the test.
class FreshPlugin {
public:
    explicit FreshPlugin(const std::string& name);
    ~FreshPlugin();
    FreshPlugin(const FreshPlugin&) = delete;
    FreshPlugin& operator=(const FreshPlugin&) = delete;

private:
    std::string copyPath_;
    standin::LoadedPlugin plugin_;
};

// Resets the one host before each test and checks after it that every picture's
// descriptions were released and no global block was left locked.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Host& host() { return Host::instance(); }
    Handle call(const std::string& method, const std::vector<Argument>& arguments);
    Handle progressObject() { return host().createObject(true); }
};

// A HostTest with a fresh copy of one plug-in loaded for each test, and the host's
// record of its loading cleared.
class PluginTest : public HostTest {
protected:
    explicit PluginTest(std::string plugin) : pluginName_(std::move(plugin)) {}
    void SetUp() override;
    void TearDown() override;

private:
    std::string pluginName_;
    std::unique_ptr<FreshPlugin> plugin_;
};

// A picture whose bytes 0 to 3 of pixel (x, y) are set by `colour` (the fourth only at 32 bits).
typedef std::function<void(int32_t x, int32_t y, uint8_t* pixel)> Painter;
Handle makePicture(int32_t width, int32_t height, uint32_t depth, Storage storage, const Painter& paint,
                   const standin::PictureFaults& faults = {});
Handle makeUniformPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, std::vector<uint8_t> bytes);
// Every byte of every pixel from a seeded generator; padding keeps the host's pattern.
Handle makeRandomPicture(int32_t width, int32_t height, uint32_t depth, Storage storage, uint32_t seed);

std::vector<uint8_t> pixelBytes(Handle picture, int32_t x, int32_t y);
// True when no byte of the picture, padding included, differs from a new picture's pattern.
bool untouchedNewPicture(Handle picture);
// Runs a filter call twice, the second time with the new pictures' pattern inverted, and
// expects it to have written every colour byte of every pixel (those come out the same
// both times) and the fourth byte of 32-bit pixels only if `fourth` says so. Where a
// 32-bit filter keeps the fourth byte, the two results differ there.
enum class FourthByte { Kept, Written };
void expectEveryColourWritten(const std::function<Handle()>& run, FourthByte fourth);
// True when the given byte of every pixel still holds the new picture's pattern.
bool byteUntouched(Handle picture, uint32_t byteIndex);
// FNV-1a: a hash starts as kHashBasis and folds in bytes one by one.
constexpr uint64_t kHashBasis = 1469598103934665603ull;
uint64_t foldHash(uint64_t hash, const uint8_t* bytes, size_t count);
// The hash of bytes 0 to bytesPerPixel - 1 of every pixel, row by row.
uint64_t pictureHash(Handle picture);
// Counts pixels whose first `bytes` bytes differ between two pictures of equal size.
int countDifferentPixels(Handle a, Handle b, uint32_t bytes);

const char* storageName(Storage storage);

// ---- what the host recorded

// The pictures whose descriptions were released, in the order of their releases.
std::vector<int64_t> releasedPictures();
// How often the entry point was called, and the arguments of its first call.
int countEvents(const std::string& entryPoint);
std::vector<int64_t> argumentsOfFirst(const std::string& entryPoint);

// Runs `calls` until they start and end within one calendar second, and answers that
// second: WaterDrops draws the same drops for every call within it.
template <typename Calls>
uint32_t withinOneSecond(Calls calls) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        calls();
        if (std::time(nullptr) == before) return static_cast<uint32_t>(before);
    }
    ADD_FAILURE() << "the calls never fell within one second";
    return 0;
}

// The live pictures handed out after `mark`, the new pictures of calls included: handles
// grow, and pictures and objects share them, so a progress object made first marks the
// start of a call's pictures.
std::vector<Handle> picturesMadeAfter(Handle mark);
// Expects each picture to hold no description and no global lock; `when` names the
// moment in a failure.
void expectReleased(const std::vector<Handle>& pictures, const std::string& when);

// The masks a filter cannot use for a source of width by height: not covering it, not
// described as 24 or 32 bits deep, not describable at all, or suitable as described but
// not mappable or of another depth than described.
struct UnusableMask {
    const char* name;
    Handle picture;
    bool suitable;  // it is only its pixels that cannot be had
};
std::vector<UnusableMask> makeUnusableMasks(int32_t width, int32_t height, Storage storage);

// For every way the host can fail a filter call (no new picture, a result that cannot be
// locked or is of another size or depth, a source that cannot be locked or is described
// with unusable geometry), with and without a usable mask and with new pictures of both
// storage kinds, calls `run` with a source of the given size, a mask and a progress object,
// and expects nil, no progress report and the source, the mask and every new picture
// released. For every unusable mask it expects the call to give what `unusableMask` says,
// and every picture released alike.
enum class UnusableMaskGives { Nil, APicture };
typedef std::function<Handle(Handle source, Handle mask, Handle progress)> FilterRun;
void expectHostFaultsReleaseEverything(int32_t width, int32_t height, uint32_t depth, Storage storage,
                                       UnusableMaskGives unusableMask, const FilterRun& run);

// Sets FILTERS_THREADS to `threads` for the calls that follow; 0 unsets it: every core.
void capThreads(int threads);

}  // namespace testing_support

namespace standin {
// How a failing expectation shows a lock balance.
void PrintTo(const LockBalance& balance, std::ostream* out);
}  // namespace standin
