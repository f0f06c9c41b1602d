/*
 * Plug-ins reach this code through plain functions whose addresses Host::resolve gives out, or
 * through the progress routine that interfaceRoutine answers; these forward to the single Host,
 * which logs the call and does the work. In the other direction, a plug-in's main function
 * registers its methods, and a host program picks one with findMethod and runs it with call, which
 * checks the arguments, sets the floating-point controls and, in checking mode, wraps the handler
 * in a CallWatch. Pictures live in a map from handle to heap record, and both directions use it.
 * The mutex is not recursive, so a method that holds it must not call find, record or a reporting
 * method, which take it themselves.
 */
#include "standin_host/standin_host.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "fpu/fpu_registers.h"
#include "win32_standin/windows_services.h"
#include "standin_host/address_poisoning.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace standin {

// One picture's record, owned by the host's map and deleted by freeStorage. A section picture uses
// bitmap and sectionBits, a packed one block and header; the pointers of the other kind stay null,
// and freeStorage relies on that. For a section, memory and rows are the same address; for a
// packed block, rows lies 40 bytes after memory.
struct Host::Picture {
    Handle handle;
    Storage storage;
    int32_t width;
    int32_t height;
    uint32_t depth;
    uint32_t rowStride;
    HBITMAP bitmap;
    HGLOBAL block;
    uint8_t* sectionBits;
    void* decoy;  // what an unmappable description names: a live handle of the other storage kind
    PictureFaults faults;
    int openDescriptions;
    // The whole storage: a section's bits, or a packed block's header, rows and guard space.
    uint8_t* memory;
    size_t memorySize;
    uint8_t* rows;
    uint8_t patternFlip;  // 0xFF where the new picture's pattern is inverted
    BITMAPINFOHEADER header;  // packed pictures: what the block's header must keep holding

    // The bytes of a row that hold pixels; rowStride minus this is the padding. Depths are whole
    // bytes, so the division is exact.
    size_t rowBytes() const { return static_cast<size_t>(width) * (depth / 8); }
    size_t imageSize() const { return static_cast<size_t>(rowStride) * static_cast<size_t>(height); }
    // True when the plug-in is told the real shape of the rows. The other two faults do not count
    // here, since they change no size.
    bool describedAsItIs() const {
        return !faults.describedWidth && !faults.describedHeight && !faults.describedDepth && !faults.sizeImage;
    }
};

namespace {

// The size of a BITMAPINFOHEADER; in a packed block the rows follow it directly, with no colour
// table between.
constexpr size_t kHeaderSize = 40;
// The six sticky exception flags of the MXCSR. Ordinary arithmetic sets them, so comparing them
// would report a mismatch where no setting had changed.
constexpr uint32_t kMxcsrExceptionFlags = 0x3F;
constexpr size_t kHeaderSpareOffset = 24;  // biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
constexpr size_t kGuardSize = 64;
// The depth at which invokeTyped stops recursing; call refuses longer argument lists.
constexpr size_t kMaximumArguments = 6;

// Rounds a row up to whole 32-bit words. Three pixels at 24 bits are 72 bits: (72 + 31) / 32 is 3
// words, so 12 bytes, of which 9 hold pixels and 3 are padding.
uint32_t windowsRowStride(int32_t width, uint32_t depth) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 31) / 32 * 4);
}

// Keeps the low 32 bits, because a description has just one 32-bit word for the handle.
uint32_t handleWord(const void* handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

BITMAPINFOHEADER bitmapHeader(int32_t width, int32_t height, uint32_t depth, uint32_t sizeImage) {
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    // By the Windows convention a positive height means bottom-up rows: the first row in memory is
    // the lowest of the image.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biCompression = BI_RGB;
    header.biSizeImage = sizeImage;
    return header;
}

// Covers the padding as well as the pixels, which is what lets checkPaddingUnwritten recognise a
// write there. At offset 2 of row 1 the byte is 14 + 13 + 0x35 = 0x50, or 0xAF with a flip of
// 0xFF.
void fillWithPattern(uint8_t* pixels, uint32_t rowStride, int32_t height, uint8_t flip) {
    for (int32_t y = 0; y < height; ++y) {
        for (size_t offset = 0; offset < rowStride; ++offset) {
            pixels[static_cast<size_t>(y) * rowStride + offset] = newPicturePattern(offset, y) ^ flip;
        }
    }
}

// The pattern depends on the offset within the given range, so each range is filled and checked
// from its own start: it begins 0xC3, 0xDE.
void fillWithGuardPattern(uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = guardPattern(i);
}

// The first offset in `bytes` that does not hold the guard pattern, or `size`.
size_t firstGuardBreach(const uint8_t* bytes, size_t size) {
    size_t i = 0;
    while (i < size && bytes[i] == guardPattern(i)) ++i;
    return i;
}

// Bitmap sections have pages of their own, so a source's can be made read-only.
void setSectionReadOnly(uint8_t* bits, size_t size, bool readOnly) {
#ifdef _WIN32
    // VirtualProtect fails without a place to store the old protection, even though it is not used
    // here.
    DWORD previous;
    VirtualProtect(bits, size, readOnly ? PAGE_READONLY : PAGE_READWRITE, &previous);
#else
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // mprotect accepts only a page-aligned start. Bits that do not begin on a page stay writable,
    // and then just the comparison after the call can reveal a write.
    if (reinterpret_cast<uintptr_t>(bits) % page != 0) return;
    // The length is rounded up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    mprotect(bits, (size + page - 1) / page * page, readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
#endif
}

// A live one-pixel bitmap for packed pictures whose description must not be mappable. Its pixel
// address is dropped, as only the handle is wanted; freeStorage deletes it.
HBITMAP createDecoyBitmap() {
    const BITMAPINFOHEADER header = bitmapHeader(1, 1, 32, 4);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader = header;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Calls a handler with the arguments' C types, one parameter at a time: every Integer
// and object handle as a 32-bit word, every Double as a double.
template <typename... Done>
Handle invokeTyped(void* handler, const std::vector<Argument>& arguments, Done... done) {
    // Each level appends one value to the parameter pack, so the argument kinds known only at run
    // time end up as static types. An object followed by a Double goes from invokeTyped<> to
    // <uint32_t> to <uint32_t, double>, where the list is used up and the handler is called.
    constexpr size_t next = sizeof...(Done);
    // The compile-time test ends the template recursion. Both kinds are instantiated at each
    // level, so the number of signatures doubles with each parameter, up to 64 for six; raising
    // the limit is costly.
    if constexpr (next < kMaximumArguments) {
        if (next < arguments.size()) {
            const Argument& argument = arguments[next];
            if (argument.kind == Argument::Kind::Double) return invokeTyped(handler, arguments, done..., argument.number);
            return invokeTyped(handler, arguments, done..., argument.word);
        }
    }
    // The cast must yield the handler's real parameter types, because the calling convention
    // passes doubles and integers differently. The checks in call come first for this reason.
    return reinterpret_cast<Handle (*)(Done...)>(handler)(done...);
}

}  // namespace

// The plain functions the resolver hands out; each forwards to the one host.
struct EntryPoints {
    static void RegisterPluginVersion(int32_t version) {
        Host::instance().record("RegisterPluginVersion", {version});
    }
    // Reads the setting at each call, so a changed version is seen by the next plug-in main that
    // asks.
    static double REALGetRBVersion() {
        Host::instance().record("REALGetRBVersion", {});
        return Host::instance().version;
    }
    static void PluginRegisterMethod(const MethodDefinition* method) {
        Host::instance().registerMethod(method);
    }
    // The check of the floating-point controls comes first and the call is recorded even if it is
    // then refused.
    static bool REALLockPictureDescription(Handle picture, PictureDescription* description, int32_t kind) {
        Host& host = Host::instance();
        host.checkFloatingPoint("REALLockPictureDescription");
        host.record("REALLockPictureDescription", {picture, kind});
        const Host::Picture* found = host.find(picture);
        // This host hands out descriptions in the asked-for kind only for bitmap sections.
        if (!found || host.lockAnswersFalse || found->faults.describesNothing || kind != int32_t(kSectionKind) ||
            found->storage != Storage::Section) {
            // Refusing before describe leaves the count of open descriptions alone, so a plug-in
            // that gets false has nothing to unlock.
            return false;
        }
        return host.describe(picture, description);
    }
    // There is no result to tell the plug-in of a failure. For an unknown picture, or one that
    // describes nothing, the caller's record keeps whatever it held before.
    static void lockPictureDescription(Handle picture, PictureDescription* description) {
        Host& host = Host::instance();
        host.checkFloatingPoint("lockPictureDescription");
        host.record("lockPictureDescription", {picture});
        host.describe(picture, description);
    }
    static void unlockPictureDescription(Handle picture) {
        Host& host = Host::instance();
        host.checkFloatingPoint("unlockPictureDescription");
        host.record("unlockPictureDescription", {picture});
        host.release(picture);
    }
    // Not recorded here, because Host::newPicture does that itself; the same holds for
    // GetInterfaceRoutine and interfaceRoutine.
    static Handle newPicture(int32_t width, int32_t height, int32_t depth) {
        Host::instance().checkFloatingPoint("newPicture");
        return Host::instance().newPicture(width, height, depth);
    }
    static void* GetInterfaceRoutine(Handle object, const char* interfaceName, const char* routineName) {
        Host::instance().checkFloatingPoint("GetInterfaceRoutine");
        return Host::instance().interfaceRoutine(object, interfaceName, routineName);
    }
    // Not in the lookup table: a plug-in gets this address from GetInterfaceRoutine. progressCalls
    // depends on the order object, value, total in the record. The hook runs with the mutex free,
    // so it may call back into the host.
    static void OnProgress(Handle object, int32_t value, int32_t total) {
        Host& host = Host::instance();
        host.checkFloatingPoint("OnProgress");
        host.record("OnProgress", {object, value, total});
        if (host.progressHook) host.progressHook(object, value, total);
    }
};

// Masks the exception flags so that two readings compare equal whenever the settings proper are
// equal.
FloatingPointControls FloatingPointControls::current() {
    return {::x87ControlWord(), ::mxcsr() & ~kMxcsrExceptionFlags};
}

void FloatingPointControls::apply() const {
    setX87ControlWord(x87ControlWord);
    setMxcsr(mxcsr);
}

namespace {

// The address is held as void*, so the compiler checks no signature between the table and a
// plug-in; the parameter lists in EntryPoints must be kept in step with what plug-ins call.
struct NamedEntryPoint {
    const char* name;
    void* address;
};

// Every entry point the plug-ins may look up, by the name they look it up by.
const NamedEntryPoint kEntryPoints[] = {
    {"RegisterPluginVersion", reinterpret_cast<void*>(&EntryPoints::RegisterPluginVersion)},
    {"REALGetRBVersion", reinterpret_cast<void*>(&EntryPoints::REALGetRBVersion)},
    {"PluginRegisterMethod", reinterpret_cast<void*>(&EntryPoints::PluginRegisterMethod)},
    {"REALLockPictureDescription", reinterpret_cast<void*>(&EntryPoints::REALLockPictureDescription)},
    {"lockPictureDescription", reinterpret_cast<void*>(&EntryPoints::lockPictureDescription)},
    {"unlockPictureDescription", reinterpret_cast<void*>(&EntryPoints::unlockPictureDescription)},
    {"newPicture", reinterpret_cast<void*>(&EntryPoints::newPicture)},
    {"GetInterfaceRoutine", reinterpret_cast<void*>(&EntryPoints::GetInterfaceRoutine)},
};

}  // namespace

// Built on first use. Its destructor runs reset at program exit, which frees the pictures still
// alive.
Host& Host::instance() {
    static Host host;
    return host;
}

// The lookup is recorded before it is answered, so failed ones show in events too. A withdrawn
// name and an unknown one both give null. The name itself must not be null.
void* Host::resolve(const char* entryPointName) {
    Host& host = instance();
    const std::string name = entryPointName;
    host.record("resolve " + name, {});
    if (host.withdrawn_.count(name)) return nullptr;
    for (const NamedEntryPoint& entryPoint : kEntryPoints) {
        if (name == entryPoint.name) return entryPoint.address;
    }
    return nullptr;
}

// The handle counter is not reset, so an old handle never names a newer picture. The checking mode
// and the storage faults found so far stay as well. It must not run during a checked call, whose
// CallWatch holds plain pointers to the pictures freed here.
void Host::reset() {
    resetSettings();
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& entry : pictures_) freeStorage(entry.second);
    pictures_.clear();
    objects_.clear();
    events_.clear();
    registrations_.clear();
    loadingPlugin_.clear();
    floatingPointMismatches_.clear();
}

// Touches neither pictures nor records, so a host program can use it between calls while keeping
// its pictures and registered methods.
void Host::resetSettings() {
    withdrawn_.clear();
    version = 2008.0;
    lockAnswersFalse = false;
    newPictureFails = false;
    newPictureStorage = Storage::Section;
    newPictureDepth.reset();
    newPictureFaults = PictureFaults{};
    newPicturePatternInverted = false;
    newPictureHook = nullptr;
    newPictureSupplier = nullptr;
    progressHook = nullptr;
    callingFloatingPoint.reset();
}

// Answers 0 for a size or depth it does not support and throws when Windows gives no storage. The
// record is filled in completely before the lock is taken and it enters the map.
Handle Host::createPicture(int32_t width, int32_t height, uint32_t depth, Storage storage,
                           const PictureFaults& faults) {
    if (width <= 0 || height <= 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) return 0;
    // The header counts the image's bytes in 32 bits.
    const uint64_t imageBytes = uint64_t{windowsRowStride(width, depth)} * static_cast<uint64_t>(height);
    if (imageBytes + kHeaderSize + kGuardSize > UINT32_MAX) return 0;
    // The empty parentheses zero the record first, so the pointers that the chosen storage kind
    // does not set are null.
    auto owned = std::make_unique<Picture>();
    Picture* picture = owned.get();
    picture->storage = storage;
    picture->width = width;
    picture->height = height;
    picture->depth = depth;
    picture->rowStride = windowsRowStride(width, depth);
    picture->faults = faults;
    picture->patternFlip = newPicturePatternInverted ? 0xFF : 0;
    const uint32_t sizeImage = picture->rowStride * static_cast<uint32_t>(height);

    if (storage == Storage::Section) {
        // Room for a full colour table, which 8-bit sections need.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        const BITMAPINFOHEADER header = bitmapHeader(width, height, depth, sizeImage);
        std::memcpy(info.data(), &header, sizeof header);
        void* bits = nullptr;
        picture->bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                           &bits, nullptr, 0);
        picture->sectionBits = static_cast<uint8_t*>(bits);
        if (!picture->bitmap) throw std::runtime_error("CreateDIBSection failed");
        // A section has no header or guard space in its memory, so the watched storage is just the
        // rows.
        picture->memory = picture->rows = picture->sectionBits;
        picture->memorySize = sizeImage;
    } else {
        // The header, the rows, then guard space; the header's spare fields hold guard bytes too.
        picture->memorySize = kHeaderSize + sizeImage + kGuardSize;
        picture->block = GlobalAlloc(GMEM_MOVEABLE, picture->memorySize);
        auto* block = static_cast<uint8_t*>(GlobalLock(picture->block));
        if (!block) throw std::runtime_error("GlobalAlloc failed");
        // A sizeImage fault changes only what the header says; the block and its guard space are
        // laid out by the true size.
        picture->header = bitmapHeader(width, height, depth, faults.sizeImage.value_or(sizeImage));
        std::memcpy(block, &picture->header, sizeof picture->header);
        fillWithGuardPattern(block + kHeaderSpareOffset, kHeaderSize - kHeaderSpareOffset);
        // Copies the header back with the guard bytes in its spare fields. checkGuards compares
        // all 40 bytes with this copy, and would report an untouched header without it.
        std::memcpy(&picture->header, block, sizeof picture->header);
        fillWithGuardPattern(block + kHeaderSize + sizeImage, kGuardSize);
        // Leaves the lock count at 0, so what globalLockCount later shows comes from locks taken
        // after creation.
        GlobalUnlock(picture->block);
        // Global blocks do not move here: the host keeps their address for its checks.
        picture->memory = block;
        picture->rows = block + kHeaderSize;
    }
    fillWithPattern(picture->rows, picture->rowStride, height, picture->patternFlip);

    // GetObjectA knows no global block and GlobalLock no bitmap section.
    if (faults.unmappable) {
        picture->decoy = storage == Storage::Section ? GlobalAlloc(GMEM_MOVEABLE, 16)
                                                     : static_cast<void*>(createDecoyBitmap());
    }

    std::lock_guard<std::mutex> guard(mutex_);
    // Incremented before use, so the first handle is 1 and 0 stays free to mean nil.
    picture->handle = ++lastHandle_;
    // From here the map owns the record through a plain pointer, and freeStorage must delete it.
    pictures_[picture->handle] = owned.release();
    return picture->handle;
}

// Frees the storage and the record but not the map entry, which callers must drop. It takes no
// lock, because its callers hold it.
void Host::freeStorage(Picture* picture) {
    if (picture->bitmap) DeleteObject(picture->bitmap);
    if (picture->block) GlobalFree(picture->block);
    if (picture->decoy) {
        // The decoy is of the opposite kind to the storage: a section picture has a global block,
        // a packed one a bitmap.
        if (picture->storage == Storage::Section) {
            GlobalFree(picture->decoy);
        } else {
            DeleteObject(static_cast<HGDIOBJ>(picture->decoy));
        }
    }
    delete picture;
}

void Host::destroyPicture(Handle handle) {
    Picture* picture = find(handle);
    if (!picture) return;
    // Must come before the lock, since reporting a fault takes the same mutex. It catches writes
    // made at any time up to now, also outside calls.
    if (checkingStorage) checkGuards(*picture);
    std::lock_guard<std::mutex> guard(mutex_);
    pictures_.erase(handle);
    freeStorage(picture);
}

void Host::destroyObject(Handle object) {
    std::lock_guard<std::mutex> guard(mutex_);
    objects_.erase(object);
}

Handle Host::createObject(bool implementsProgressHandler) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Objects draw from the same counter as pictures, so one number never names both.
    objects_[++lastHandle_] = implementsProgressHandler;
    return lastHandle_;
}

// 0 means an unknown picture; no picture is created with that depth.
int32_t Host::pictureDepth(Handle handle) const {
    const Picture* picture = find(handle);
    return picture ? static_cast<int32_t>(picture->depth) : 0;
}

int Host::openDescriptions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int open = 0;
    // Counts are signed, so one picture's surplus release can cancel another's open description: 1
    // and -1 add up to 0. lockBalance tells them apart.
    for (const auto& entry : pictures_) open += entry.second->openDescriptions;
    return open;
}

unsigned Host::globalLockCount(Handle handle) const {
    const Picture* picture = find(handle);
    if (!picture || !picture->block) return 0;
    // The lock count is a bit field of the flags. It includes locks by anyone, a live PixelAccess
    // among them.
    return GlobalFlags(picture->block) & GMEM_LOCKCOUNT;
}

LockBalance Host::lockBalance(Handle handle) const {
    LockBalance balance;
    // Done before taking the mutex, which globalLockCount takes through find. An unknown picture
    // gives a balance of zeros.
    balance.globalLocks = globalLockCount(handle);
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = pictures_.find(handle);
    if (found != pictures_.end()) balance.openDescriptions = found->second->openDescriptions;
    return balance;
}

// The map is ordered by handle and handles only grow, so the oldest picture comes first.
std::vector<Handle> Host::pictureHandles() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Handle> handles;
    for (const auto& entry : pictures_) handles.push_back(entry.first);
    return handles;
}

std::vector<std::string> Host::storageFaults() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return storageFaults_;
}

void Host::clearStorageFaults() {
    std::lock_guard<std::mutex> guard(mutex_);
    storageFaults_.clear();
}

// Takes the mutex, so callers must not hold it.
void Host::reportStorageFault(const Picture& picture, const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    storageFaults_.push_back("picture " + std::to_string(picture.handle) + ": " + what);
}

// Does nothing for sections. Header and guard space are checked separately, so one picture can
// yield two lines here.
void Host::checkGuards(const Picture& picture) {
    if (picture.storage != Storage::Packed) return;
    if (std::memcmp(picture.memory, &picture.header, sizeof picture.header) != 0) {
        reportStorageFault(picture, "its packed header was written");
    }
    // Found from the real stride and height, so a faulty description does not move it. Byte 0 in
    // the report is the one directly after the last row.
    const uint8_t* guardSpace = picture.rows + picture.imageSize();
    const size_t breach = firstGuardBreach(guardSpace, kGuardSize);
    if (breach < kGuardSize) {
        reportStorageFault(picture, "byte " + std::to_string(breach) + " past its last row was written");
    }
}

// One checked call: what its argument pictures held before it, and the new pictures it
// made. While it runs, the pictures' padding and guard space are forbidden to the
// sanitizer and the arguments' bitmap sections are read-only.
struct Host::CallWatch {
    struct WatchedArgument {
        Picture* picture;
        std::vector<uint8_t> before;
    };
    Host& host;
    std::vector<WatchedArgument> arguments;
    std::vector<Picture*> made;
    bool running = true;

    CallWatch(Host& watchingHost, const std::vector<Argument>& callArguments) : host(watchingHost) {
        for (const Argument& argument : callArguments) {
            // Only object arguments are looked up. Nil and handles of progress objects find no
            // picture and are skipped.
            Picture* picture = argument.kind == Argument::Kind::Object ? host.find(argument.word) : nullptr;
            if (!picture) continue;
            // The copy covers padding and guard space too, so it is taken before those bytes are
            // forbidden.
            arguments.push_back({picture, std::vector<uint8_t>(picture->memory, picture->memory + picture->memorySize)});
            forbidPadding(*picture);
        }
        for (const WatchedArgument& argument : arguments) setReadOnly(*argument.picture, true);
        // Lets newPicture hand its pictures to this watch while the handler runs.
        host.callWatch_ = this;
    }
    // Covers the case where the handler throws; otherwise call has ended the watch already and end
    // returns at once.
    ~CallWatch() { end(); }
    // The host keeps this object's address, so it must stay where it was built.
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // No copy is kept, because the plug-in is meant to write a new picture's pixels; only its
    // padding and guard bytes are judged.
    void adopt(Picture* picture) {
        made.push_back(picture);
        forbidPadding(*picture);
    }

    // Lifts the restrictions and checks what the call left behind.
    void end() {
        if (!running) return;
        running = false;
        host.callWatch_ = nullptr;
        // The restrictions on all the pictures are lifted before any is checked, because the
        // checks read the very bytes that were forbidden.
        for (const WatchedArgument& argument : arguments) {
            setReadOnly(*argument.picture, false);
            allowBytes(argument.picture->memory, argument.picture->memorySize);
        }
        for (Picture* picture : made) allowBytes(picture->memory, picture->memorySize);
        for (const WatchedArgument& argument : arguments) checkUnchanged(argument);
        for (Picture* picture : made) checkPaddingUnwritten(*picture);
    }

    static void setReadOnly(const Picture& picture, bool readOnly) {
        // Packed blocks cannot be protected this way, as they may share pages with other
        // allocations; for them the later comparison must do.
        if (picture.storage == Storage::Section) setSectionReadOnly(picture.rows, picture.memorySize, readOnly);
    }

    static void forbidPadding(const Picture& picture) {
        if (!picture.describedAsItIs()) return;  // the plug-in sees other rows than there are
        // At 24 bits and a width of 3 this is 12 - 9 = 3, so bytes 9 to 11 of each row are
        // forbidden. It is 0 where the pixels fill the stride.
        const size_t padding = picture.rowStride - picture.rowBytes();
        for (int32_t y = 0; y < picture.height; ++y) {
            forbidBytes(picture.rows + static_cast<size_t>(y) * picture.rowStride + picture.rowBytes(), padding);
        }
        if (picture.storage == Storage::Packed) {
            // Just the spare fields: the first 24 header bytes stay readable, since a plug-in
            // needs them to interpret the block.
            forbidBytes(picture.memory + kHeaderSpareOffset, kHeaderSize - kHeaderSpareOffset);
            forbidBytes(picture.rows + picture.imageSize(), kGuardSize);
        }
    }

    // Reports the first changed byte only, counted from the start of the storage. In a packed
    // picture byte 40 is therefore the first byte of the rows.
    void checkUnchanged(const WatchedArgument& argument) const {
        const uint8_t* now = argument.picture->memory;
        for (size_t i = 0; i < argument.before.size(); ++i) {
            if (now[i] != argument.before[i]) {
                host.reportStorageFault(*argument.picture, "byte " + std::to_string(i) + " of its storage changed " +
                                                               "in a call that got it as an argument");
                return;
            }
        }
    }

    void checkPaddingUnwritten(const Picture& picture) const {
        for (int32_t y = 0; y < picture.height; ++y) {
            for (size_t offset = picture.rowBytes(); offset < picture.rowStride; ++offset) {
                // The flip stored at creation is used, so changing the setting afterwards does not
                // disturb the check.
                if (picture.rows[static_cast<size_t>(y) * picture.rowStride + offset] !=
                    (newPicturePattern(offset, y) ^ picture.patternFlip)) {
                    host.reportStorageFault(picture, "the padding of row " + std::to_string(y) + " was written");
                    return;
                }
            }
        }
        // Reached only with the padding intact, so the guard space is not looked at here once a
        // padding fault is reported.
        host.checkGuards(picture);
    }
};

// The earliest registration of a name wins, also after a plug-in's main has run again. The pointer
// leads into a vector and is good only until the next registration or reset.
const Registration* Host::findMethod(const std::string& name) const {
    for (const Registration& registration : registrations_) {
        if (registration.declaration.name == name) return &registration;
    }
    return nullptr;
}

Handle Host::call(const Registration& method, const std::vector<Argument>& arguments) {
    const auto& parameters = method.declaration.parameters;
    // invokeTyped stops at six, and a longer list would reach the handler cut short.
    if (arguments.size() != parameters.size() || arguments.size() > kMaximumArguments) {
        throw std::invalid_argument(method.declaration.name + ": wrong number of arguments");
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const ParameterClass expected = classify(parameters[i].type);
        // Both equalities hold only if the kinds agree. For a Double parameter given an integer
        // the first reads true == false and fails; a parameter that is neither Double nor Integer
        // takes an object.
        const bool matches = (expected == ParameterClass::Double) == (arguments[i].kind == Argument::Kind::Double) &&
                             (expected == ParameterClass::Integer) == (arguments[i].kind == Argument::Kind::Integer);
        if (!matches) throw std::invalid_argument(method.declaration.name + ": argument " + parameters[i].name +
                                                  " is not a " + parameters[i].type);
    }
    const FloatingPointControls callers = FloatingPointControls::current();
    if (callingFloatingPoint) callingFloatingPoint->apply();
    // Kept so that a call made from within another, say by a hook, gives the outer call its
    // expected settings back.
    const std::optional<FloatingPointControls> enclosing = methodCallControls_;
    // Read back from the registers, so the expected value is in the same masked form as the later
    // readings, whether or not a setting was applied.
    const FloatingPointControls controls = FloatingPointControls::current();
    methodCallControls_ = controls;
    std::optional<CallWatch> watch;
    if (checkingStorage) watch.emplace(*this, arguments);
    const Handle result = invokeTyped(method.record.handler, arguments);
    // Read right after the handler returns, before the caller's settings are put back and hide
    // what it left.
    const FloatingPointControls returned = FloatingPointControls::current();
    methodCallControls_ = enclosing;
    callers.apply();
    // Ended by hand so that the faults are recorded before the result goes out.
    if (watch) watch->end();
    if (returned != controls) noteFloatingPointMismatch(method.declaration.name + " returned", returned, controls);
    return result;
}

// Returns a copy, so the caller can walk it while further calls add events.
std::vector<HostEvent> Host::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

void Host::clearEvents() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
}

std::vector<std::pair<int32_t, int32_t>> Host::progressCalls(Handle object) const {
    std::vector<std::pair<int32_t, int32_t>> calls;
    for (const HostEvent& event : events()) {
        // The name is tested first because other events may have no arguments to index.
        if (event.entryPoint == "OnProgress" && event.arguments[0] == object) {
            calls.emplace_back(static_cast<int32_t>(event.arguments[1]), static_cast<int32_t>(event.arguments[2]));
        }
    }
    return calls;
}

std::vector<std::string> Host::eventNames() const {
    std::vector<std::string> names;
    for (const HostEvent& event : events()) {
        // A find restricted to position 0 is a prefix test: "resolve newPicture" is left out,
        // "newPicture" is kept.
        if (event.entryPoint.rfind("resolve ", 0) != 0) names.push_back(event.entryPoint);
    }
    return names;
}

std::vector<std::string> Host::floatingPointMismatches() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return floatingPointMismatches_;
}

void Host::checkFloatingPoint(const std::string& where) {
    // Outside a method call, as while a plug-in's main runs, there are no settings to compare
    // with.
    if (!methodCallControls_) return;
    const FloatingPointControls found = FloatingPointControls::current();
    if (found != *methodCallControls_) noteFloatingPointMismatch(where + " called", found, *methodCallControls_);
}

void Host::noteFloatingPointMismatch(const std::string& what, const FloatingPointControls& found,
                                     const FloatingPointControls& expected) {
    // The text needs at most 56 characters, with four hex digits for an x87 word and eight for an
    // MXCSR.
    char words[96];
    std::snprintf(words, sizeof words, " with x87 %04x, MXCSR %04x instead of %04x, %04x", found.x87ControlWord,
                  found.mxcsr, expected.x87ControlWord, expected.mxcsr);
    std::lock_guard<std::mutex> guard(mutex_);
    floatingPointMismatches_.push_back(what + words);
}

void Host::record(std::string entryPoint, std::vector<int64_t> arguments) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back({std::move(entryPoint), std::move(arguments)});
}

// The pointer is used after the lock is gone, so the picture must not be destroyed meanwhile.
Host::Picture* Host::find(Handle handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = pictures_.find(handle);
    return found == pictures_.end() ? nullptr : found->second;
}

const Host::Picture* Host::find(Handle handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = pictures_.find(handle);
    return found == pictures_.end() ? nullptr : found->second;
}

bool Host::describe(Handle handle, PictureDescription* description) {
    Picture* picture = find(handle);
    if (!picture) return false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Counted even for a picture that describes nothing: lockPictureDescription returns no
        // answer, so the plug-in must unlock in either case.
        ++picture->openDescriptions;
    }
    if (picture->faults.describesNothing) return false;
    const PictureFaults& faults = picture->faults;
    const void* storage = picture->storage == Storage::Section ? static_cast<void*>(picture->bitmap) : picture->block;
    description->kind = picture->storage == Storage::Section ? kSectionKind : kPackedKind;
    // For an unmappable picture the kind stays true but the handle is the decoy's, so the Windows
    // call that fits the kind does not know it.
    description->handle = handleWord(faults.unmappable ? picture->decoy : storage);
    description->width = faults.describedWidth.value_or(picture->width);
    description->height = faults.describedHeight.value_or(picture->height);
    description->depth = faults.describedDepth.value_or(picture->depth);
    description->reserved = 0;
    return true;
}

void Host::release(Handle handle) {
    // Looked up before the lock, which find takes itself. A handle that names no picture changes
    // no count.
    Picture* picture = find(handle);
    std::lock_guard<std::mutex> guard(mutex_);
    // An unknown picture or a release without a lock shows up as a negative count.
    if (picture) --picture->openDescriptions;
}

Handle Host::newPicture(int32_t width, int32_t height, int32_t depth) {
    record("newPicture", {width, height, depth});
    // A negative depth is refused before the conversion to unsigned would turn it into a huge one.
    // The request as asked is already on record by then.
    if (newPictureFails || depth < 0) return 0;
    const uint32_t madeDepth = newPictureDepth.value_or(static_cast<uint32_t>(depth));
    // A supplier gets the depth after any override, while the storage and fault settings apply
    // only to pictures made here. It must answer 0 or the handle of a live picture, because the
    // watch uses the record it finds.
    const Handle picture = newPictureSupplier ? newPictureSupplier(width, height, madeDepth)
                                              : createPicture(width, height, madeDepth, newPictureStorage,
                                                              newPictureFaults);
    if (picture && newPictureHook) newPictureHook(picture);
    // Adopted after the hook, which can thus fill the picture unrestricted; it must leave the
    // padding as it was, or the check blames the call.
    if (picture && callWatch_) callWatch_->adopt(find(picture));
    return picture;
}

// The plug-in's record is copied, but its handler and text pointers still lead into the library,
// so a method can be called only while that library is loaded. A declaration that does not parse
// throws before anything is added.
void Host::registerMethod(const MethodDefinition* method) {
    record("PluginRegisterMethod", {});
    Registration registration;
    // The name last given to beginLoading, so that must be called before the plug-in's main runs.
    registration.plugin = loadingPlugin_;
    registration.record = *method;
    const auto parsed = parseDeclaration(method->declaration ? method->declaration : "");
    if (!parsed) throw std::invalid_argument(std::string("unparsable declaration: ") + method->declaration);
    registration.declaration = *parsed;
    registrations_.push_back(registration);
}

void* Host::interfaceRoutine(Handle object, const char* interfaceName, const char* routineName) {
    record("GetInterfaceRoutine", {object});
    bool implements = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = objects_.find(object);
        // Unknown handles, pictures included, count as objects without the interface.
        implements = found != objects_.end() && found->second;
    }
    if (!implements || std::strcmp(interfaceName, "IProgressHandler") != 0 ||
        std::strcmp(routineName, "OnProgress") != 0) {
        return nullptr;
    }
    // One routine serves all objects, as the plug-in passes the object's handle as the first
    // argument.
    return reinterpret_cast<void*>(&EntryPoints::OnProgress);
}

// Throws for an unknown handle before anything is locked. The picture must outlive this object,
// which keeps a plain pointer into its storage.
PixelAccess::PixelAccess(Handle handle) {
    const Host::Picture* picture = Host::instance().find(handle);
    if (!picture) throw std::invalid_argument("no such picture");
    width_ = picture->width;
    height_ = picture->height;
    bytesPerPixel_ = picture->depth / 8;
    rowStride_ = picture->rowStride;
    if (picture->storage == Storage::Section) {
        pixels_ = picture->sectionBits;
    } else {
        // Set for packed pictures only, which tells the destructor whether there is a lock to give
        // back. The lock is held for this object's whole life and shows in globalLockCount.
        block_ = picture->block;
        pixels_ = static_cast<uint8_t*>(GlobalLock(picture->block)) + kHeaderSize;
    }
}

PixelAccess::~PixelAccess() {
    if (block_) GlobalUnlock(block_);
}

}  // namespace standin
