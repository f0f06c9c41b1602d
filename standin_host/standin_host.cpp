#include "standin_host/standin_host.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "frame/windows_services.h"

namespace standin {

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
};

namespace {

constexpr size_t kHeaderSize = 40;
constexpr size_t kMaximumArguments = 6;

uint32_t windowsRowStride(int32_t width, uint32_t depth) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 31) / 32 * 4);
}

uint32_t handleWord(const void* handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

BITMAPINFOHEADER bitmapHeader(int32_t width, int32_t height, uint32_t depth, uint32_t sizeImage) {
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biCompression = BI_RGB;
    header.biSizeImage = sizeImage;
    return header;
}

void fillWithPattern(uint8_t* pixels, uint32_t rowStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (size_t offset = 0; offset < rowStride; ++offset) {
            pixels[static_cast<size_t>(y) * rowStride + offset] = newPicturePattern(offset, y);
        }
    }
}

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
    constexpr size_t next = sizeof...(Done);
    if constexpr (next < kMaximumArguments) {
        if (next < arguments.size()) {
            const Argument& argument = arguments[next];
            if (argument.kind == Argument::Kind::Double) return invokeTyped(handler, arguments, done..., argument.number);
            return invokeTyped(handler, arguments, done..., argument.word);
        }
    }
    return reinterpret_cast<Handle (*)(Done...)>(handler)(done...);
}

}  // namespace

// The plain functions the resolver hands out; each forwards to the one host.
struct EntryPoints {
    static void RegisterPluginVersion(int32_t version) {
        Host::instance().record("RegisterPluginVersion", {version});
    }
    static double REALGetRBVersion() {
        Host::instance().record("REALGetRBVersion", {});
        return Host::instance().version;
    }
    static void PluginRegisterMethod(const MethodDefinition* method) {
        Host::instance().registerMethod(method);
    }
    static bool REALLockPictureDescription(Handle picture, PictureDescription* description, int32_t kind) {
        Host& host = Host::instance();
        host.record("REALLockPictureDescription", {picture, kind});
        const Host::Picture* found = host.find(picture);
        // This host hands out descriptions in the asked-for kind only for bitmap sections.
        if (!found || host.lockAnswersFalse || found->faults.describesNothing || kind != int32_t(kSectionKind) ||
            found->storage != Storage::Section) {
            return false;
        }
        return host.describe(picture, description);
    }
    static void lockPictureDescription(Handle picture, PictureDescription* description) {
        Host& host = Host::instance();
        host.record("lockPictureDescription", {picture});
        host.describe(picture, description);
    }
    static void unlockPictureDescription(Handle picture) {
        Host& host = Host::instance();
        host.record("unlockPictureDescription", {picture});
        host.release(picture);
    }
    static Handle newPicture(int32_t width, int32_t height, int32_t depth) {
        return Host::instance().newPicture(width, height, depth);
    }
    static void* GetInterfaceRoutine(Handle object, const char* interfaceName, const char* routineName) {
        return Host::instance().interfaceRoutine(object, interfaceName, routineName);
    }
    static void OnProgress(Handle object, int32_t value, int32_t total) {
        Host& host = Host::instance();
        host.record("OnProgress", {object, value, total});
        if (host.progressHook) host.progressHook(object, value, total);
    }
};

const char* const kEntryPointNames[] = {
    "RegisterPluginVersion",    "REALGetRBVersion", "PluginRegisterMethod", "REALLockPictureDescription",
    "lockPictureDescription",   "unlockPictureDescription", "newPicture", "GetInterfaceRoutine",
};
const size_t kEntryPointCount = sizeof kEntryPointNames / sizeof kEntryPointNames[0];

Host& Host::instance() {
    static Host host;
    return host;
}

void* Host::resolve(const char* entryPointName) {
    Host& host = instance();
    const std::string name = entryPointName;
    host.record("resolve " + name, {});
    if (host.withdrawn_.count(name)) return nullptr;
    if (name == "RegisterPluginVersion") return reinterpret_cast<void*>(&EntryPoints::RegisterPluginVersion);
    if (name == "REALGetRBVersion") return reinterpret_cast<void*>(&EntryPoints::REALGetRBVersion);
    if (name == "PluginRegisterMethod") return reinterpret_cast<void*>(&EntryPoints::PluginRegisterMethod);
    if (name == "REALLockPictureDescription") return reinterpret_cast<void*>(&EntryPoints::REALLockPictureDescription);
    if (name == "lockPictureDescription") return reinterpret_cast<void*>(&EntryPoints::lockPictureDescription);
    if (name == "unlockPictureDescription") return reinterpret_cast<void*>(&EntryPoints::unlockPictureDescription);
    if (name == "newPicture") return reinterpret_cast<void*>(&EntryPoints::newPicture);
    if (name == "GetInterfaceRoutine") return reinterpret_cast<void*>(&EntryPoints::GetInterfaceRoutine);
    return nullptr;
}

void Host::reset() {
    resetSettings();
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& entry : pictures_) freeStorage(entry.second);
    pictures_.clear();
    objects_.clear();
    events_.clear();
    registrations_.clear();
    loadingPlugin_.clear();
}

void Host::resetSettings() {
    withdrawn_.clear();
    version = 2008.0;
    lockAnswersFalse = false;
    newPictureFails = false;
    newPictureStorage = Storage::Section;
    newPictureDepth.reset();
    newPictureFaults = PictureFaults{};
    newPictureHook = nullptr;
    newPictureSupplier = nullptr;
    progressHook = nullptr;
}

Handle Host::createPicture(int32_t width, int32_t height, uint32_t depth, Storage storage,
                           const PictureFaults& faults) {
    if (width <= 0 || height <= 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) return 0;
    auto owned = std::make_unique<Picture>();
    Picture* picture = owned.get();
    picture->storage = storage;
    picture->width = width;
    picture->height = height;
    picture->depth = depth;
    picture->rowStride = windowsRowStride(width, depth);
    picture->faults = faults;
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
        fillWithPattern(picture->sectionBits, picture->rowStride, height);
    } else {
        picture->block = GlobalAlloc(GMEM_MOVEABLE, kHeaderSize + sizeImage);
        auto* block = static_cast<uint8_t*>(GlobalLock(picture->block));
        if (!block) throw std::runtime_error("GlobalAlloc failed");
        const BITMAPINFOHEADER header = bitmapHeader(width, height, depth, faults.sizeImage.value_or(sizeImage));
        std::memcpy(block, &header, sizeof header);
        fillWithPattern(block + kHeaderSize, picture->rowStride, height);
        GlobalUnlock(picture->block);
    }

    // GetObjectA knows no global block and GlobalLock no bitmap section.
    if (faults.unmappable) {
        picture->decoy = storage == Storage::Section ? GlobalAlloc(GMEM_MOVEABLE, 16)
                                                     : static_cast<void*>(createDecoyBitmap());
    }

    std::lock_guard<std::mutex> guard(mutex_);
    picture->handle = ++lastHandle_;
    pictures_[picture->handle] = owned.release();
    return picture->handle;
}

void Host::freeStorage(Picture* picture) {
    if (picture->bitmap) DeleteObject(picture->bitmap);
    if (picture->block) GlobalFree(picture->block);
    if (picture->decoy) {
        if (picture->storage == Storage::Section) {
            GlobalFree(picture->decoy);
        } else {
            DeleteObject(static_cast<HGDIOBJ>(picture->decoy));
        }
    }
    delete picture;
}

void Host::destroyPicture(Handle handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = pictures_.find(handle);
    if (found == pictures_.end()) return;
    freeStorage(found->second);
    pictures_.erase(found);
}

void Host::destroyObject(Handle object) {
    std::lock_guard<std::mutex> guard(mutex_);
    objects_.erase(object);
}

Handle Host::createObject(bool implementsProgressHandler) {
    std::lock_guard<std::mutex> guard(mutex_);
    objects_[++lastHandle_] = implementsProgressHandler;
    return lastHandle_;
}

bool Host::isPicture(Handle handle) const {
    return find(handle) != nullptr;
}

int32_t Host::pictureDepth(Handle handle) const {
    const Picture* picture = find(handle);
    return picture ? static_cast<int32_t>(picture->depth) : 0;
}

int Host::openDescriptions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int open = 0;
    for (const auto& entry : pictures_) open += entry.second->openDescriptions;
    return open;
}

unsigned Host::globalLockCount(Handle handle) const {
    const Picture* picture = find(handle);
    if (!picture || !picture->block) return 0;
    return GlobalFlags(picture->block) & GMEM_LOCKCOUNT;
}

const Registration* Host::findMethod(const std::string& name) const {
    for (const Registration& registration : registrations_) {
        if (registration.declaration.name == name) return &registration;
    }
    return nullptr;
}

Handle Host::call(const Registration& method, const std::vector<Argument>& arguments) {
    const auto& parameters = method.declaration.parameters;
    if (arguments.size() != parameters.size() || arguments.size() > kMaximumArguments) {
        throw std::invalid_argument(method.declaration.name + ": wrong number of arguments");
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const ParameterClass expected = classify(parameters[i].type);
        const bool matches = (expected == ParameterClass::Double) == (arguments[i].kind == Argument::Kind::Double) &&
                             (expected == ParameterClass::Integer) == (arguments[i].kind == Argument::Kind::Integer);
        if (!matches) throw std::invalid_argument(method.declaration.name + ": argument " + parameters[i].name +
                                                  " is not a " + parameters[i].type);
    }
    return invokeTyped(method.record.handler, arguments);
}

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
        if (event.entryPoint == "OnProgress" && event.arguments[0] == object) {
            calls.emplace_back(static_cast<int32_t>(event.arguments[1]), static_cast<int32_t>(event.arguments[2]));
        }
    }
    return calls;
}

std::vector<std::string> Host::eventNames() const {
    std::vector<std::string> names;
    for (const HostEvent& event : events()) {
        if (event.entryPoint.rfind("resolve ", 0) != 0) names.push_back(event.entryPoint);
    }
    return names;
}

void Host::record(std::string entryPoint, std::vector<int64_t> arguments) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back({std::move(entryPoint), std::move(arguments)});
}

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
        ++picture->openDescriptions;
    }
    if (picture->faults.describesNothing) return false;
    const PictureFaults& faults = picture->faults;
    const void* storage = picture->storage == Storage::Section ? static_cast<void*>(picture->bitmap) : picture->block;
    description->kind = picture->storage == Storage::Section ? kSectionKind : kPackedKind;
    description->handle = handleWord(faults.unmappable ? picture->decoy : storage);
    description->width = faults.describedWidth.value_or(picture->width);
    description->height = faults.describedHeight.value_or(picture->height);
    description->depth = faults.describedDepth.value_or(picture->depth);
    description->reserved = 0;
    return true;
}

void Host::release(Handle handle) {
    Picture* picture = find(handle);
    std::lock_guard<std::mutex> guard(mutex_);
    // An unknown picture or a release without a lock shows up as a negative count.
    if (picture) --picture->openDescriptions;
}

Handle Host::newPicture(int32_t width, int32_t height, int32_t depth) {
    record("newPicture", {width, height, depth});
    if (newPictureFails || depth < 0) return 0;
    const uint32_t madeDepth = newPictureDepth.value_or(static_cast<uint32_t>(depth));
    const Handle picture = newPictureSupplier ? newPictureSupplier(width, height, madeDepth)
                                              : createPicture(width, height, madeDepth, newPictureStorage,
                                                              newPictureFaults);
    if (picture && newPictureHook) newPictureHook(picture);
    return picture;
}

void Host::registerMethod(const MethodDefinition* method) {
    record("PluginRegisterMethod", {});
    Registration registration;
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
        implements = found != objects_.end() && found->second;
    }
    if (!implements || std::strcmp(interfaceName, "IProgressHandler") != 0 ||
        std::strcmp(routineName, "OnProgress") != 0) {
        return nullptr;
    }
    return reinterpret_cast<void*>(&EntryPoints::OnProgress);
}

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
        block_ = picture->block;
        pixels_ = static_cast<uint8_t*>(GlobalLock(picture->block)) + kHeaderSize;
    }
}

PixelAccess::~PixelAccess() {
    if (block_) GlobalUnlock(block_);
}

}  // namespace standin
