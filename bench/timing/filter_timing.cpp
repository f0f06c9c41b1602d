// Times the six filters as the host calls them, on one thread and one textured picture.
// For each case it prints the road, the host's share of a call (locks, the new picture,
// the completion), timed as the same call with a mask too small to use, which takes every
// host step and runs no pass; and the pass, the whole call less its road. The host hands
// out recycled result pictures whose pages are already touched, so that the road is not
// the kernel making fresh pages; the road with fresh pictures is printed apart. Beside
// them: a memcpy of the same picture, on one thread and shared out among as many row
// workers as a pass gets (memcpy-workers: the bandwidth a pass on every core has), and,
// where built with OpenCV, the OpenCV peers.
// All figures are medians in nanoseconds per pixel.
//
// --only NAME times the cases whose name starts with NAME, and the rest as before.
// --ready FILE --go FILE: once everything before the cases is timed, creates the first
// file and waits for the second to appear, so that a script can start the cases of
// several processes at the same moment. Removing the first file instead calls them off.
//
//   filter_timing [--width W] [--height H] [--runs N] [--only NAME] [--ready FILE --go FILE]
//   filter_timing [--width W] [--height H] --write-pictures DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing/opencv_peers.h"
#include "bench/timing/textured_picture.h"
#include "bench/timing/timing.h"
#include "frame/row_workers.h"
#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace {

using standin::Argument;
using standin::Handle;
using standin::Host;

// A method of RankOrderFilter that runs no pass: its call is the road alone.
constexpr int32_t kNoRankMethod = 3;

struct FilterCase {
    const char* name;
    const char* method;
    uint32_t depth;
    std::vector<Argument> parameters;
    bool needsMask = false;  // RedEyeReduction: given a black mask, which selects every pixel
};

const std::vector<FilterCase>& filterCases() {
    static const std::vector<FilterCase> cases = {
        {"rank-minimum-24", "RankOrderFilter", 24, {Argument::integer(0)}},
        {"rank-maximum-24", "RankOrderFilter", 24, {Argument::integer(1)}},
        {"rank-middle-24", "RankOrderFilter", 24, {Argument::integer(2)}},
        {"rank-minimum-32", "RankOrderFilter", 32, {Argument::integer(0)}},
        {"rank-maximum-32", "RankOrderFilter", 32, {Argument::integer(1)}},
        {"rank-middle-32", "RankOrderFilter", 32, {Argument::integer(2)}},
        {"twirl-90", "Twirl", 32, {Argument::real(90.0)}},
        {"surface-wave-10", "SurfaceWave", 32, {Argument::real(10.0)}},
        {"oil-paint-1-255", "OilPaintFilter", 24, {Argument::integer(1), Argument::integer(255)}},
        {"oil-paint-3-255", "OilPaintFilter", 24, {Argument::integer(3), Argument::integer(255)}},
        {"oil-paint-5-255", "OilPaintFilter", 24, {Argument::integer(5), Argument::integer(255)}},
        {"water-drops-40-500-24", "WaterDrops", 24, {Argument::integer(40), Argument::integer(500)}},
        {"water-drops-40-500-32", "WaterDrops", 32, {Argument::integer(40), Argument::integer(500)}},
        {"red-eye-40-24", "RedEyeReduction", 24, {Argument::integer(40)}, true},
        {"red-eye-40-32", "RedEyeReduction", 32, {Argument::integer(40)}, true},
    };
    return cases;
}

struct Options {
    TimingPlan plan{4000, 3000, 7};
    std::string picturesDirectory;  // when given, write the pictures there and time nothing
    std::string casePrefix;         // only the cases whose name starts with it
    std::string readyFile;          // created when the cases are about to be timed
    std::string goFile;             // whose appearance starts them
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "filter_timing: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: filter_timing [--width W] [--height H] [--runs N] [--only NAME] [--ready FILE --go FILE]\n"
                 "       filter_timing [--width W] [--height H] --write-pictures DIR\n");
    std::exit(2);
}

int32_t positiveNumber(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 100000) usage();
    return static_cast<int32_t>(value);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) usage();
        const std::string name = argv[i];
        if (name == "--width") {
            options.plan.width = positiveNumber(argv[i + 1]);
        } else if (name == "--height") {
            options.plan.height = positiveNumber(argv[i + 1]);
        } else if (name == "--runs") {
            options.plan.runs = positiveNumber(argv[i + 1]);
        } else if (name == "--only") {
            options.casePrefix = argv[i + 1];
        } else if (name == "--ready") {
            options.readyFile = argv[i + 1];
        } else if (name == "--go") {
            options.goFile = argv[i + 1];
        } else if (name == "--write-pictures") {
            options.picturesDirectory = argv[i + 1];
        } else {
            usage();
        }
    }
    // The road's one-pixel mask is too small to use only on pictures at least 2 wide, and
    // RankOrderFilter needs 2 by 2.
    if (options.plan.width < 2 || options.plan.height < 2) usage();
    if (options.readyFile.empty() != options.goFile.empty()) usage();
    return options;
}

// The source pictures of both depths, the pictures every result is recycled into, and
// the masks.
struct Pictures {
    Handle source24;
    Handle source32;
    Handle recycled24;
    Handle recycled32;
    Handle blackMask;
    Handle tooSmallMask;

    Handle source(uint32_t depth) const { return depth == 24 ? source24 : source32; }
    Handle recycled(uint32_t depth) const { return depth == 24 ? recycled24 : recycled32; }
};

Handle texturedPicture(const TimingPlan& plan, uint32_t depth) {
    const Handle picture = Host::instance().createPicture(plan.width, plan.height, depth, standin::Storage::Section);
    const standin::PixelAccess pixels(picture);
    paintTexturedPicture(pixels.row(0), pixels.rowStride(), plan.width, plan.height, pixels.bytesPerPixel());
    return picture;
}

Handle blackPicture(int32_t width, int32_t height) {
    const Handle picture = Host::instance().createPicture(width, height, 24, standin::Storage::Section);
    const standin::PixelAccess pixels(picture);
    std::memset(pixels.row(0), 0, static_cast<size_t>(pixels.rowStride()) * height);
    return picture;
}

// New pictures come out of the stand-in host filled with a pattern, so every page of a
// recycled picture has been touched before the first call.
Pictures makePictures(const TimingPlan& plan) {
    Host& host = Host::instance();
    Pictures pictures;
    pictures.source24 = texturedPicture(plan, 24);
    pictures.source32 = texturedPicture(plan, 32);
    pictures.recycled24 = host.createPicture(plan.width, plan.height, 24, standin::Storage::Section);
    pictures.recycled32 = host.createPicture(plan.width, plan.height, 32, standin::Storage::Section);
    pictures.blackMask = blackPicture(plan.width, plan.height);
    pictures.tooSmallMask = blackPicture(1, 1);
    return pictures;
}

uint32_t checksumOf(Handle picture) {
    const standin::PixelAccess pixels(picture);
    return pictureChecksum(pixels.row(0), pixels.rowStride(), pixels.width(), pixels.height(), pixels.bytesPerPixel());
}

void writePictures(const Pictures& pictures, const std::string& directory) {
    for (const auto& [picture, file] :
         {std::pair{pictures.source24, "/picture24.ppm"}, std::pair{pictures.source32, "/picture32.pam"}}) {
        const standin::PixelAccess pixels(picture);
        const std::string path = directory + file;
        if (!writePortableMap(path, pixels.row(0), pixels.rowStride(), pixels.width(), pixels.height(),
                              pixels.bytesPerPixel())) {
            fail("cannot write " + path);
        }
    }
}

const standin::Registration& registeredMethod(const char* name) {
    const standin::Registration* method = Host::instance().findMethod(name);
    if (!method) fail(std::string(name) + " is not registered");
    return *method;
}

std::vector<Argument> callArguments(Handle source, const std::vector<Argument>& parameters, Handle mask) {
    std::vector<Argument> arguments = {Argument::object(source)};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    arguments.push_back(Argument::object(mask));
    arguments.push_back(Argument::object(0));
    return arguments;
}

// One filter call as the host makes it, timed; the host's records of it are cleared
// untimed after every run. `check` sees every result.
template <typename Check>
double timeCall(const TimingPlan& plan, const standin::Registration& method, const std::vector<Argument>& arguments,
                Check check) {
    Host& host = Host::instance();
    Handle result = 0;
    return medianNanosecondsPerPixel(
        plan, [&] { result = host.call(method, arguments); },
        [&] {
            check(result);
            host.clearEvents();
        });
}

struct PictureCopy {
    const uint8_t* from;
    uint8_t* to;
    size_t rowBytes;
};

void copyBand(const void* copy, int32_t, int32_t first, int32_t end) {
    const PictureCopy& c = *static_cast<const PictureCopy*>(copy);
    const size_t offset = static_cast<size_t>(first) * c.rowBytes;
    std::memcpy(c.to + offset, c.from + offset, static_cast<size_t>(end - first) * c.rowBytes);
}

void timeMemcpy(const TimingPlan& plan, const Pictures& pictures) {
    const PassRows shape{plan.width, plan.height, {}, {}, {}};
    const int32_t workers = rowWorkerCount(shape);
    for (uint32_t depth : {24u, 32u}) {
        const standin::PixelAccess pixels(pictures.source(depth));
        const size_t bytes = static_cast<size_t>(pixels.rowStride()) * plan.height;
        std::vector<uint8_t> copy(bytes, 1);
        printMeasure("memcpy", std::to_string(depth),
                     medianNanosecondsPerPixel(plan, [&] { std::memcpy(copy.data(), pixels.row(0), bytes); }));
        if (std::memcmp(copy.data(), pixels.row(0), bytes) != 0) fail("memcpy copied wrong bytes");
        std::fill(copy.begin(), copy.end(), 1);
        const PictureCopy rows{pixels.row(0), copy.data(), pixels.rowStride()};
        printMeasure("memcpy-workers", std::to_string(depth), medianNanosecondsPerPixel(plan, [&] {
                         runRowBands(&rows, copyBand, plan.height, workers, noReports());
                     }));
        if (std::memcmp(copy.data(), pixels.row(0), bytes) != 0) fail("the workers' memcpy copied wrong bytes");
    }
}

// The road with a fresh picture from the stand-in host at every call, as the tests and
// plugfx have it; the picture is freed untimed.
void timeFreshRoad(const TimingPlan& plan, const Pictures& pictures) {
    const standin::Registration& rank = registeredMethod("RankOrderFilter");
    for (uint32_t depth : {24u, 32u}) {
        const auto arguments = callArguments(pictures.source(depth), {Argument::integer(kNoRankMethod)}, 0);
        const double road = timeCall(plan, rank, arguments, [&](Handle result) {
            if (result == 0) fail("RankOrderFilter made no picture");
            Host::instance().destroyPicture(result);
        });
        printMeasure("fresh-road", std::to_string(depth), road);
    }
}

// The same host steps as the case's call and no pass. RedEyeReduction refuses a mask too
// small to use, so its road is RankOrderFilter's with a method that runs no pass, at the
// same depth: the same steps but the mask's lock.
std::pair<const standin::Registration*, std::vector<Argument>> roadCall(const FilterCase& filter,
                                                                        const Pictures& pictures) {
    const Handle source = pictures.source(filter.depth);
    if (filter.needsMask) {
        return {&registeredMethod("RankOrderFilter"), callArguments(source, {Argument::integer(kNoRankMethod)}, 0)};
    }
    return {&registeredMethod(filter.method), callArguments(source, filter.parameters, pictures.tooSmallMask)};
}

void timeFilters(const TimingPlan& plan, const Pictures& pictures, const std::string& casePrefix) {
    Host::instance().newPictureSupplier = [&](int32_t width, int32_t height, uint32_t depth) {
        return width == plan.width && height == plan.height ? pictures.recycled(depth) : 0;
    };
    for (const FilterCase& filter : filterCases()) {
        if (std::string(filter.name).rfind(casePrefix, 0) != 0) continue;
        const Handle recycled = pictures.recycled(filter.depth);
        const auto expectRecycled = [&](Handle result) {
            if (result != recycled) fail(std::string(filter.name) + " did not return the recycled picture");
        };
        const auto [roadMethod, roadArguments] = roadCall(filter, pictures);
        const double road = timeCall(plan, *roadMethod, roadArguments, expectRecycled);
        const Handle mask = filter.needsMask ? pictures.blackMask : 0;
        const double call =
            timeCall(plan, registeredMethod(filter.method),
                     callArguments(pictures.source(filter.depth), filter.parameters, mask), expectRecycled);
        printMeasure("pass", filter.name, call - road);
        printMeasure("road", filter.name, road);
    }
    Host::instance().newPictureSupplier = nullptr;
}

bool fileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

// A script that gives up on its processes, or is interrupted, removes the ready file
// with the rest of its scratch files; waiting on would leave this process polling for
// good.
void waitForTheGo(const Options& options) {
    if (options.readyFile.empty()) return;
    std::FILE* ready = std::fopen(options.readyFile.c_str(), "wb");
    if (!ready || std::fclose(ready) != 0) fail("cannot create " + options.readyFile);
    while (!fileExists(options.goFile)) {
        if (!fileExists(options.readyFile)) fail(options.readyFile + " was removed before the go");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

PeerPicture peerPicture(const standin::PixelAccess& pixels) {
    return {pixels.row(0), pixels.rowStride(), pixels.bytesPerPixel()};
}

void run(const Options& options) {
    const TimingPlan& plan = options.plan;
    const Pictures pictures = makePictures(plan);
    std::printf("picture %dx%d %08x %08x\n", plan.width, plan.height, checksumOf(pictures.source24),
                checksumOf(pictures.source32));
    if (!options.picturesDirectory.empty()) {
        writePictures(pictures, options.picturesDirectory);
        return;
    }
    for (const std::string& path : standin::findPlugins(standin::executableDirectory() + "/../plugins")) {
        standin::loadPlugin(path);
    }
    timeMemcpy(plan, pictures);
    timeFreshRoad(plan, pictures);
    waitForTheGo(options);
    timeFilters(plan, pictures, options.casePrefix);
    const standin::PixelAccess pixels24(pictures.source24);
    const standin::PixelAccess pixels32(pictures.source32);
    timeOpenCvPeers(plan, peerPicture(pixels24), peerPicture(pixels32));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        fail(error.what());
    }
    return 0;
}
