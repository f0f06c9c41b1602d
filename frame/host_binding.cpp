#include "frame/host_binding.h"

#include <atomic>
#include <type_traits>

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

// The handler call running on this thread, if any.
thread_local HandlerCall* currentCall = nullptr;

HandlerCall* leaveForHost() {
    HandlerCall* call = currentCall;
    if (call) restoreFloatingPointState(call->hostState);
    return call;
}

void backFromHost(HandlerCall* call) {
    if (!call) return;
    call->hostState = currentFloatingPointState();
    enterFilterFloatingPointState();
}

void noteHostRaised(HandlerCall* call) {
    if (call) call->hostRoutineRaised = true;
}

// Host routines may be written in anything that can be called from C: they run in the
// host's own floating-point state, and whatever they throw is stopped here, before it
// could unwind through the handler. A routine that threw answers Result{}.
template <typename Result, typename... Parameters, typename... Arguments>
Result callHost(Result (*routine)(Parameters...), Arguments... arguments) noexcept {
    HandlerCall* call = leaveForHost();
    if constexpr (std::is_void_v<Result>) {
        try {
            routine(arguments...);
        } catch (...) {
            noteHostRaised(call);
        }
        backFromHost(call);
    } else {
        Result result{};
        try {
            result = routine(arguments...);
        } catch (...) {
            noteHostRaised(call);
        }
        backFromHost(call);
        return result;
    }
}

void* resolve(const char* name) {
    HostResolver resolver = storedResolver.load(std::memory_order_relaxed);
    return resolver ? callHost(resolver, name) : nullptr;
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
    return getVersion ? callHost(getVersion) : 0.0;
}

void registerMethod(const MethodDefinition& method) {
    auto registerWithHost = bound<void (*)(const MethodDefinition*)>(PluginRegisterMethod);
    if (registerWithHost) callHost(registerWithHost, &method);
}

}  // namespace

void bindAndRegister(HostResolver resolver, const PluginTable& table) {
    storedResolver.store(resolver, std::memory_order_relaxed);

    auto registerPluginVersion = reinterpret_cast<void (*)(int32_t)>(resolve("RegisterPluginVersion"));
    if (registerPluginVersion) callHost(registerPluginVersion, kPluginInterfaceVersion);

    if (hostVersion() < table.minimumHostVersion) return;

    storedREALLockPictureDescription.store(resolve("REALLockPictureDescription"), std::memory_order_relaxed);
    for (size_t i = 0; i < table.methodCount; ++i) registerMethod(table.methods[i]);
}

bool callREALLockPictureDescription(HostHandle picture, PictureDescription* description) {
    auto lock = reinterpret_cast<bool (*)(HostHandle, PictureDescription*, int32_t)>(
        storedREALLockPictureDescription.load(std::memory_order_relaxed));
    return lock && callHost(lock, picture, description, kBitmapSectionKind);
}

bool callLockPictureDescription(HostHandle picture, PictureDescription* description) {
    auto lock = bound<void (*)(HostHandle, PictureDescription*)>(lockPictureDescription);
    if (!lock) return false;
    callHost(lock, picture, description);
    return true;
}

void callUnlockPictureDescription(HostHandle picture) {
    auto unlock = bound<void (*)(HostHandle)>(unlockPictureDescription);
    if (unlock) callHost(unlock, picture);
}

HostHandle callNewPicture(int32_t width, int32_t height, int32_t depth) {
    auto create = bound<HostHandle (*)(int32_t, int32_t, int32_t)>(newPicture);
    return create ? callHost(create, width, height, depth) : 0;
}

void* callGetInterfaceRoutine(HostHandle object, const char* interfaceName, const char* routineName) {
    auto getRoutine = bound<void* (*)(HostHandle, const char*, const char*)>(GetInterfaceRoutine);
    return getRoutine ? callHost(getRoutine, object, interfaceName, routineName) : nullptr;
}

void callOnProgress(void (*routine)(HostHandle, int32_t, int32_t), HostHandle object, int32_t value, int32_t total) {
    if (currentCall && currentCall->hostRoutineRaised) return;
    callHost(routine, object, value, total);
}

void enterFromHost(HandlerCall* call) {
    call->hostState = currentFloatingPointState();
    call->hostRoutineRaised = false;
    call->enclosing = currentCall;
    currentCall = call;
    enterFilterFloatingPointState();
}

HostHandle returnToHost(HandlerCall* call, HostHandle result) {
    currentCall = call->enclosing;
    restoreFloatingPointState(call->hostState);
    return call->hostRoutineRaised ? 0 : result;
}
