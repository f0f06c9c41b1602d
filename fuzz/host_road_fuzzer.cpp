// Calls the methods of one plug-in library (FUZZED_LIBRARY) with arguments, pictures and
// host faults taken from the fuzzer's bytes, and stops the process if a call leaves a
// description unreleased or a global block locked. Pictures are small, so that a call
// stays quick. Every picture an input makes, the plug-in's abandoned new pictures
// included, is freed before the next input, so that leaks show per input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace {

using standin::Argument;
using standin::Handle;
using standin::Host;
using standin::PictureFaults;

constexpr int32_t kLargestSide = 24;

// Hands out the fuzzer's bytes; zeros once they run out.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint32_t word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    double number() {
        uint64_t bits = static_cast<uint64_t>(word()) << 32 | word();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool chance(int inEight) { return (byte() & 7) < inEight; }
};

void loadFuzzedLibrary() {
    const std::string path =
        standin::executableDirectory() + "/../plugins/" FUZZED_LIBRARY + standin::pluginExtension();
    standin::loadPlugin(path);
    if (Host::instance().registrations().empty()) {
        std::fprintf(stderr, "no methods registered from %s\n", path.c_str());
        std::abort();
    }
    Host::instance().checkingStorage = true;
}

// Faults the frame must turn into nil or an unused mask; the host never describes a
// picture larger than its storage.
PictureFaults pictureFaults(FuzzBytes& in, int32_t width, int32_t height, bool packed) {
    PictureFaults faults;
    if (!in.chance(2)) return faults;
    switch (in.byte() % 5) {
        case 0: faults.unmappable = true; break;
        case 1: faults.describesNothing = true; break;
        case 2: faults.describedWidth = width - 1 - in.byte() % 3; break;
        case 3: faults.describedHeight = height - 1 - in.byte() % 3; break;
        case 4:
            if (packed) faults.sizeImage = in.byte() % 2 ? 0u : in.word() % (static_cast<uint32_t>(width) * height);
            break;
    }
    return faults;
}

Handle fuzzPicture(FuzzBytes& in, std::vector<Handle>* made) {
    if (in.chance(1)) return 0;
    static const uint32_t kDepths[] = {8, 16, 24, 32, 32, 24};
    const int32_t width = 1 + in.byte() % kLargestSide;
    const int32_t height = 1 + in.byte() % kLargestSide;
    const uint32_t depth = kDepths[in.byte() % 6];
    const bool packed = in.chance(4);
    const Handle picture = Host::instance().createPicture(width, height, depth,
                                                          packed ? standin::Storage::Packed : standin::Storage::Section,
                                                          pictureFaults(in, width, height, packed));
    standin::PixelAccess pixels(picture);
    for (int32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < pixels.rowStride(); ++i) pixels.row(y)[i] = in.byte();
    }
    made->push_back(picture);
    return picture;
}

int32_t fuzzInteger(FuzzBytes& in) {
    // Mostly values near the accepted ranges, sometimes anything at all.
    if (in.chance(2)) return static_cast<int32_t>(in.word());
    return static_cast<int32_t>(in.byte() % 64) - 8 + (in.chance(2) ? 240 : 0);
}

double fuzzDouble(FuzzBytes& in) {
    if (in.chance(3)) return in.number();
    return (static_cast<int32_t>(in.word() % 20001) - 10000) / 16.0;
}

void checkReleased(const std::vector<Handle>& pictures) {
    Host& host = Host::instance();
    if (host.openDescriptions() != 0) {
        std::fprintf(stderr, "a call left %d picture descriptions unreleased\n", host.openDescriptions());
        std::abort();
    }
    for (Handle picture : pictures) {
        if (host.globalLockCount(picture) != 0) {
            std::fprintf(stderr, "a call left picture %u's global block locked\n", picture);
            std::abort();
        }
    }
}

// The checking host's findings: writes into an argument or outside a new picture's pixels.
void checkNothingStrayWritten() {
    const std::vector<std::string> faults = Host::instance().storageFaults();
    if (faults.empty()) return;
    for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
}

// Reads every byte of a result, so that the sanitizers see each one. The sum feeds a
// check the compiler cannot prove false, so the loads stay in the optimised build.
void touchEveryByte(Handle picture) {
    standin::PixelAccess pixels(picture);
    uint64_t sum = 0;
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (uint32_t i = 0; i < pixels.rowStride(); ++i) sum += pixels.row(y)[i];
    }
    if (sum > uint64_t{255} * pixels.rowStride() * static_cast<uint32_t>(pixels.height())) {
        std::fprintf(stderr, "picture %u's bytes add up to more than they can\n", picture);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (loadFuzzedLibrary(), true);
    (void)loaded;
    Host& host = Host::instance();
    FuzzBytes in{data, size};
    const auto& methods = host.registrations();
    const standin::Registration& method = methods[in.byte() % methods.size()];

    host.resetSettings();
    host.lockAnswersFalse = in.chance(1);
    host.newPictureStorage = in.chance(4) ? standin::Storage::Packed : standin::Storage::Section;
    if (in.chance(1)) {
        switch (in.byte() % 4) {
            case 0: host.newPictureFails = true; break;
            case 1: host.newPictureFaults.unmappable = true; break;
            case 2: host.newPictureFaults.describesNothing = true; break;
            case 3: host.newPictureDepth = in.chance(4) ? 24u : 32u; break;
        }
    }

    std::vector<Handle> pictures;
    std::vector<Handle> objects;
    host.newPictureHook = [&pictures](Handle picture) { pictures.push_back(picture); };
    std::vector<Argument> arguments;
    for (const standin::Parameter& parameter : method.declaration.parameters) {
        switch (standin::classify(parameter.type)) {
            case standin::ParameterClass::Integer: arguments.push_back(Argument::integer(fuzzInteger(in))); break;
            case standin::ParameterClass::Double: arguments.push_back(Argument::real(fuzzDouble(in))); break;
            case standin::ParameterClass::Object:
                if (parameter.type == "Picture") {
                    arguments.push_back(Argument::object(fuzzPicture(in, &pictures)));
                } else if (in.chance(6)) {
                    objects.push_back(host.createObject(in.chance(6)));
                    arguments.push_back(Argument::object(objects.back()));
                } else {
                    arguments.push_back(Argument::object(0));
                }
                break;
        }
    }

    const Handle result = host.call(method, arguments);
    if (result) touchEveryByte(result);
    checkReleased(pictures);
    for (Handle picture : pictures) host.destroyPicture(picture);
    for (Handle object : objects) host.destroyObject(object);
    host.newPictureHook = nullptr;
    checkNothingStrayWritten();
    host.clearEvents();
    return 0;
}
