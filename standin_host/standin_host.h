// A stand-in for the REALbasic host: it answers a plug-in's entry-point lookups, keeps
// pictures the way the host keeps them, calls registered methods with typed arguments,
// and records every call a plug-in makes into it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standin_host/declaration.h"

namespace standin {

typedef uint32_t Handle;  // 0 is nil

// The host's side of the records a plug-in exchanges with it.
struct PictureDescription {
    uint32_t kind;
    uint32_t handle;
    int32_t width;
    int32_t height;
    uint32_t depth;
    uint32_t reserved;
};

static_assert(sizeof(PictureDescription) == 24, "the host fills six 32-bit words");

struct MethodDefinition {
    void* handler;
    void* setter;
    const char* declaration;
    uint32_t reserved;
};

enum class Storage { Section, Packed };

constexpr uint32_t kSectionKind = 7;
constexpr uint32_t kPackedKind = 1;

// What a test can make a picture's description or storage do wrong.
struct PictureFaults {
    bool unmappable = false;        // the description names a handle Windows does not know
    bool describesNothing = false;  // neither lock entry point fills the description
    std::optional<int32_t> describedWidth;
    std::optional<int32_t> describedHeight;
    std::optional<uint32_t> describedDepth;
    std::optional<uint32_t> sizeImage;  // packed pictures: the header's biSizeImage
};

struct HostEvent {
    std::string entryPoint;
    std::vector<int64_t> arguments;
};

struct Registration {
    std::string plugin;
    MethodDefinition record;
    Declaration declaration;
};

// One argument of a method call, as the declaration's parameter type asks for it.
struct Argument {
    enum class Kind { Object, Integer, Double } kind;
    uint32_t word;
    double number;

    static Argument object(Handle handle) { return {Kind::Object, handle, 0.0}; }
    static Argument integer(int32_t value) { return {Kind::Integer, static_cast<uint32_t>(value), 0.0}; }
    static Argument real(double value) { return {Kind::Double, 0, value}; }
};

// The floating-point settings a host runs with: the x87 control word and the MXCSR
// without its exception flags.
struct FloatingPointControls {
    uint16_t x87ControlWord;
    uint32_t mxcsr;

    static FloatingPointControls current();
    void apply() const;
    bool operator==(const FloatingPointControls& other) const {
        return x87ControlWord == other.x87ControlWord && mxcsr == other.mxcsr;
    }
    bool operator!=(const FloatingPointControls& other) const { return !(*this == other); }
};

// The byte a new picture holds at offset `offset` of row y (padding included) before
// anything writes it; tests see from it what a filter did not write.
inline uint8_t newPicturePattern(size_t offset, int32_t y) {
    return static_cast<uint8_t>(offset * 7 + static_cast<size_t>(y) * 13 + 0x35);
}

// The bytes the host keeps where no one may write: the spare fields of a packed
// picture's header and the guard space past its last row.
inline uint8_t guardPattern(size_t offset) {
    return static_cast<uint8_t>(offset * 29 ^ 0xC3);
}

// What a picture holds locked: descriptions handed out and not released, and how often
// its global block is locked (0 for bitmap sections).
struct LockBalance {
    int openDescriptions = 0;
    unsigned globalLocks = 0;
    bool operator==(const LockBalance& other) const {
        return openDescriptions == other.openDescriptions && globalLocks == other.globalLocks;
    }
};

// Direct access to a picture's pixel rows for tests and tools, outside any plug-in call.
class PixelAccess {
public:
    PixelAccess(Handle picture);
    ~PixelAccess();
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t bytesPerPixel() const { return bytesPerPixel_; }
    uint32_t rowStride() const { return rowStride_; }
    uint8_t* row(int32_t y) const { return pixels_ + static_cast<size_t>(y) * rowStride_; }
    uint8_t* pixel(int32_t x, int32_t y) const { return row(y) + static_cast<size_t>(x) * bytesPerPixel_; }

private:
    void* block_ = nullptr;
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t bytesPerPixel_ = 0;
    uint32_t rowStride_ = 0;
};

class Host {
public:
    // The one host of this process: the resolver it hands out is a plain function.
    static Host& instance();

    // The resolver a plug-in's REALPluginMain receives.
    static void* resolve(const char* entryPointName);

    // Frees every picture and forgets every object, setting and record.
    void reset();
    // Puts every setting back to its default and makes every entry point available again.
    void resetSettings();

    // ---- settings
    double version = 2008.0;
    bool lockAnswersFalse = false;  // REALLockPictureDescription answers false for every picture
    bool newPictureFails = false;
    Storage newPictureStorage = Storage::Section;
    std::optional<uint32_t> newPictureDepth;  // make new pictures this deep, whatever was asked
    PictureFaults newPictureFaults;
    // New pictures start with every bit of newPicturePattern inverted; a byte a filter
    // writes comes out the same either way, one it leaves keeps the pattern.
    bool newPicturePatternInverted = false;
    // Called with each picture "newPicture" makes, before the plug-in sees it; a host
    // program uses it to give new pictures the content it wants.
    std::function<void(Handle picture)> newPictureHook;
    // When set, "newPicture" hands out the picture this answers instead of making a fresh
    // one; a benchmark uses it to give back one recycled picture whose pages are touched.
    std::function<Handle(int32_t width, int32_t height, uint32_t depth)> newPictureSupplier;
    // Called with each OnProgress call as the plug-in makes it, after it is recorded.
    std::function<void(Handle object, int32_t value, int32_t total)> progressHook;
    // The floating-point settings the host calls methods with; without them, the caller's.
    std::optional<FloatingPointControls> callingFloatingPoint;
    void withdraw(const std::string& entryPoint) { withdrawn_.insert(entryPoint); }
    void restore(const std::string& entryPoint) { withdrawn_.erase(entryPoint); }

    // ---- checking mode, for tests and fuzzers; settings resets leave it as it is
    // Checks that no call writes outside a new picture's pixels or into its arguments'
    // storage at all, that nothing writes a packed picture's header or guard space, and
    // while a call runs forbids the pictures' row padding to AddressSanitizer and makes
    // the arguments' bitmap sections read-only. What it finds is in storageFaults().
    // One checked call at a time.
    bool checkingStorage = false;

    // ---- pictures and objects
    Handle createPicture(int32_t width, int32_t height, uint32_t depth, Storage storage,
                         const PictureFaults& faults = {});
    Handle createObject(bool implementsProgressHandler);
    // Frees a picture and its storage, or forgets an object; handles are never reused.
    void destroyPicture(Handle picture);
    void destroyObject(Handle object);
    int32_t pictureDepth(Handle picture) const;
    // Descriptions handed out and not yet released, summed over all pictures.
    int openDescriptions() const;
    // How often the picture's global block is locked now (0 for bitmap sections).
    unsigned globalLockCount(Handle picture) const;
    LockBalance lockBalance(Handle picture) const;
    // Every live picture, the new pictures of calls included.
    std::vector<Handle> pictureHandles() const;
    // Writes the checking host saw where nothing may write, one line each; kept until cleared.
    std::vector<std::string> storageFaults() const;
    void clearStorageFaults();

    // ---- loading and calling plug-ins
    void beginLoading(const std::string& plugin) { loadingPlugin_ = plugin; }
    const std::vector<Registration>& registrations() const { return registrations_; }
    const Registration* findMethod(const std::string& name) const;
    // Calls a registered handler as the host would; the arguments must match its declaration.
    Handle call(const Registration& method, const std::vector<Argument>& arguments);

    // ---- records
    std::vector<HostEvent> events() const;
    void clearEvents();
    std::vector<std::pair<int32_t, int32_t>> progressCalls(Handle object) const;
    // The entry points called, in order, without their arguments.
    std::vector<std::string> eventNames() const;
    // Every time a method came back with other floating-point settings than the host
    // called it with, or called an entry point while the host's settings were not in force.
    std::vector<std::string> floatingPointMismatches() const;

private:
    struct Picture;
    struct CallWatch;
    Host() = default;
    static void freeStorage(Picture* picture);
    void reportStorageFault(const Picture& picture, const std::string& what);
    void checkGuards(const Picture& picture);
    ~Host() { reset(); }

    void record(std::string entryPoint, std::vector<int64_t> arguments);
    // Notes a mismatch when a method call is running and its settings are not in force.
    void checkFloatingPoint(const std::string& where);
    void noteFloatingPointMismatch(const std::string& what, const FloatingPointControls& found,
                                   const FloatingPointControls& expected);
    Picture* find(Handle handle);
    const Picture* find(Handle handle) const;
    bool describe(Handle handle, PictureDescription* description);
    void release(Handle handle);
    Handle newPicture(int32_t width, int32_t height, int32_t depth);
    void registerMethod(const MethodDefinition* method);
    void* interfaceRoutine(Handle object, const char* interfaceName, const char* routineName);

    friend struct EntryPoints;
    friend class PixelAccess;

    mutable std::mutex mutex_;
    std::map<Handle, Picture*> pictures_;
    std::map<Handle, bool> objects_;  // object handle -> implements IProgressHandler
    Handle lastHandle_ = 0;
    std::set<std::string> withdrawn_;
    std::vector<HostEvent> events_;
    std::vector<std::string> storageFaults_;
    CallWatch* callWatch_ = nullptr;  // while a checked call runs
    std::vector<Registration> registrations_;
    std::string loadingPlugin_;
    std::optional<FloatingPointControls> methodCallControls_;  // while a method call runs
    std::vector<std::string> floatingPointMismatches_;
};

}  // namespace standin
