#include "frame/host_binding.h"

#include <atomic>
#include <tuple>
#include <type_traits>

#include "win32_standin/windows_services.h"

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

// A host routine with its arguments, and its result once it returns.
template <typename Result, typename... Parameters>
struct RoutineCall {
    Result (*routine)(Parameters...);
    std::tuple<Parameters...> arguments;
    std::conditional_t<std::is_void_v<Result>, bool, Result> result;
};

template <typename Call>
void runRoutine(void* context) {
    Call& call = *static_cast<Call*>(context);
    if constexpr (std::is_void_v<decltype(std::apply(call.routine, call.arguments))>) {
        std::apply(call.routine, call.arguments);
    } else {
        call.result = std::apply(call.routine, call.arguments);
    }
}

#if defined(_WIN32) && defined(__i386__)
// A host built with Microsoft's compiler raises its C++ exceptions as structured
// exceptions, which no catch of ours sees; they would unwind past the handler's frames
// without running any of them. A registration record on the stack around the host
// routine stops them there. Any other structured exception goes on to the host.
struct StructuredExceptionGuard {
    StructuredExceptionGuard* next;  // the two words Windows walks come first
    void* handler;
    void* resume[5];  // __builtin_setjmp's buffer
};

constexpr DWORD kMicrosoftCppException = 0xE06D7363;

StructuredExceptionGuard* exceptionList() {
    StructuredExceptionGuard* first;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(first));
    return first;
}

void setExceptionList(StructuredExceptionGuard* first) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(first) : "memory");
}

EXCEPTION_DISPOSITION NTAPI stopHostCppException(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (record->ExceptionCode != kMicrosoftCppException || IS_UNWINDING(record->ExceptionFlags)) {
        return ExceptionContinueSearch;
    }
    // Unwinds the host's frames between the raise and the guard, then resumes at the guard.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(static_cast<StructuredExceptionGuard*>(frame)->resume, 1);
}

__attribute__((noinline)) bool runGuarded(void (*body)(void*), void* context) {
    StructuredExceptionGuard guard;
    guard.handler = reinterpret_cast<void*>(&stopHostCppException);
    guard.next = exceptionList();
    if (__builtin_setjmp(guard.resume)) {
        setExceptionList(guard.next);
        return false;
    }
    setExceptionList(&guard);
    body(context);
    setExceptionList(guard.next);
    return true;
}
#else
bool runGuarded(void (*body)(void*), void* context) {
    body(context);
    return true;
}
#endif

// False when the body raised; nothing it raises goes further.
bool runStoppingExceptions(void (*body)(void*), void* context) noexcept {
    try {
        return runGuarded(body, context);
    } catch (...) {
        return false;
    }
}

// Host routines may be written in anything that can be called from C: they run in the
// host's own floating-point state, and whatever they throw is stopped here, before it
// could unwind through the handler. A routine that threw answers Result{}.
template <typename Result, typename... Parameters, typename... Arguments>
Result callHost(Result (*routine)(Parameters...), Arguments... arguments) noexcept {
    RoutineCall<Result, Parameters...> pending{routine, {arguments...}, {}};
    HandlerCall* call = leaveForHost();
    if (!runStoppingExceptions(&runRoutine<decltype(pending)>, &pending)) noteHostRaised(call);
    backFromHost(call);
    if constexpr (!std::is_void_v<Result>) return pending.result;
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
