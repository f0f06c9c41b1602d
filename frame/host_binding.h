// Binding to the REALbasic host: the resolver, one cached slot per host entry point,
// and the registration of a library's method table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/floating_point_state.h"

// Pictures and other host objects travel as 32-bit handles; 0 is nil.
typedef uint32_t HostHandle;

// Maps an entry-point name to its address, or to null when the host lacks it.
typedef void* (*HostResolver)(const char* entryPointName);

// A plain function address as the host stores it.
typedef void (*HostFunction)();

// The record the host's "PluginRegisterMethod" takes.
struct MethodDefinition {
    HostFunction handler;
    HostFunction setter;
    const char* declaration;
    uint32_t reserved;
};

// What a library hands the frame at load: its method table and the oldest host
// version it registers with.
struct PluginTable {
    double minimumHostVersion;
    const MethodDefinition* methods;
    size_t methodCount;
};

// Defined once in every library, beside its method table.
extern const PluginTable kPluginTable;

#ifdef _WIN32
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Called once by the host after it loads the library.
PLUGIN_EXPORT void REALPluginMain(HostResolver resolver);

// Stores the resolver, tells the host our plug-in version and registers the table's
// methods if the host is new enough. REALPluginMain does this with kPluginTable.
void bindAndRegister(HostResolver resolver, const PluginTable& table);

// ---- the boundary of a handler call

// One call of a handler by the host, from entry to return, kept on the handler's stack.
struct HandlerCall {
    FloatingPointState hostState;  // the host's own, given back around every host routine
    bool hostRoutineRaised;        // a host routine threw: no more progress, and the call answers nil
    HandlerCall* enclosing;        // the call whose host routine re-entered this library, if any
};

// Saves the host's floating-point state and enters the filters' known one.
void enterFromHost(HandlerCall* call);
// Gives the host its state back; answers nil instead of the result when a host routine raised.
HostHandle returnToHost(HandlerCall* call, HostHandle result);

// What the host calls for `handler`: the handler itself runs between enterFromHost and
// returnToHost, and nothing unwinds out of it into the host.
template <auto handler, typename... Arguments>
HostHandle enteredFromHost(Arguments... arguments) noexcept {
    HandlerCall call;
    enterFromHost(&call);
    return returnToHost(&call, handler(arguments...));
}

template <auto handler, typename... Arguments>
HostFunction hostEntryOf(HostHandle (*)(Arguments...)) {
    return reinterpret_cast<HostFunction>(&enteredFromHost<handler, Arguments...>);
}

// The address a method table gives the host for a handler.
template <auto handler>
HostFunction hostEntry() {
    return hostEntryOf<handler>(handler);
}

// ---- host services

struct PictureDescription;

// The host services the handlers use, each reached through its slot. A service the
// host lacks does nothing and answers false, 0 or null. Each runs in the host's own
// floating-point state; one that throws is taken as having failed.
bool callREALLockPictureDescription(HostHandle picture, PictureDescription* description);
bool callLockPictureDescription(HostHandle picture, PictureDescription* description);
void callUnlockPictureDescription(HostHandle picture);
HostHandle callNewPicture(int32_t width, int32_t height, int32_t depth);
void* callGetInterfaceRoutine(HostHandle object, const char* interfaceName, const char* routineName);

// Calls an object's OnProgress routine, unless a host routine already raised in this call.
void callOnProgress(void (*routine)(HostHandle, int32_t, int32_t), HostHandle object, int32_t value, int32_t total);
