#include "frame/host_binding.h"

#include <atomic>

namespace {

// Every plug-in speaks this version of the host's plug-in interface.
constexpr int32_t kPluginInterfaceVersion = 8;

// REALLockPictureDescription asks for this storage kind: a bitmap section.
constexpr int32_t kBitmapSectionKind = 7;

// One host entry point, cached after the first lookup that finds it. Threads may race
// to fill a slot; all of them store the same address.
struct EntryPointSlot {
    const char* name;
    std::atomic<void*> address;
};

std::atomic<HostResolver> storedResolver{nullptr};

EntryPointSlot REALGetRBVersion{"REALGetRBVersion", {nullptr}};
EntryPointSlot PluginRegisterMethod{"PluginRegisterMethod", {nullptr}};
EntryPointSlot lockPictureDescription{"lockPictureDescription", {nullptr}};
EntryPointSlot unlockPictureDescription{"unlockPictureDescription", {nullptr}};
EntryPointSlot newPicture{"newPicture", {nullptr}};
EntryPointSlot GetInterfaceRoutine{"GetInterfaceRoutine", {nullptr}};

// Looked up once at registration and kept as found, even when the host lacks it.
std::atomic<void*> storedREALLockPictureDescription{nullptr};

void* resolve(const char* name) {
    HostResolver resolver = storedResolver.load(std::memory_order_relaxed);
    return resolver ? resolver(name) : nullptr;
}

// An empty slot asks the resolver again at every use until the host answers.
template <typename Function>
Function bound(EntryPointSlot& slot) {
    void* address = slot.address.load(std::memory_order_relaxed);
    if (!address) {
        address = resolve(slot.name);
        if (address) slot.address.store(address, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function>(address);
}

double hostVersion() {
    auto getVersion = bound<double (*)()>(REALGetRBVersion);
    return getVersion ? getVersion() : 0.0;
}

void registerMethod(const MethodDefinition& method) {
    auto registerWithHost = bound<void (*)(const MethodDefinition*)>(PluginRegisterMethod);
    if (registerWithHost) registerWithHost(&method);
}

}  // namespace

void bindAndRegister(HostResolver resolver, const PluginTable& table) {
    storedResolver.store(resolver, std::memory_order_relaxed);

    auto registerPluginVersion = reinterpret_cast<void (*)(int32_t)>(resolve("RegisterPluginVersion"));
    if (registerPluginVersion) registerPluginVersion(kPluginInterfaceVersion);

    if (hostVersion() < table.minimumHostVersion) return;

    storedREALLockPictureDescription.store(resolve("REALLockPictureDescription"), std::memory_order_relaxed);
    for (size_t i = 0; i < table.methodCount; ++i) registerMethod(table.methods[i]);
}

bool callREALLockPictureDescription(HostHandle picture, PictureDescription* description) {
    auto lock = reinterpret_cast<bool (*)(HostHandle, PictureDescription*, int32_t)>(
        storedREALLockPictureDescription.load(std::memory_order_relaxed));
    return lock && lock(picture, description, kBitmapSectionKind);
}

bool callLockPictureDescription(HostHandle picture, PictureDescription* description) {
    auto lock = bound<void (*)(HostHandle, PictureDescription*)>(lockPictureDescription);
    if (!lock) return false;
    lock(picture, description);
    return true;
}

void callUnlockPictureDescription(HostHandle picture) {
    auto unlock = bound<void (*)(HostHandle)>(unlockPictureDescription);
    if (unlock) unlock(picture);
}

HostHandle callNewPicture(int32_t width, int32_t height, int32_t depth) {
    auto create = bound<HostHandle (*)(int32_t, int32_t, int32_t)>(newPicture);
    return create ? create(width, height, depth) : 0;
}

void* callGetInterfaceRoutine(HostHandle object, const char* interfaceName, const char* routineName) {
    auto getRoutine = bound<void* (*)(HostHandle, const char*, const char*)>(GetInterfaceRoutine);
    return getRoutine ? getRoutine(object, interfaceName, routineName) : nullptr;
}
