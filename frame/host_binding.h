// Binding to the REALbasic host: the resolver, one cached slot per host entry point,
// and the registration of a library's method table.
#pragma once

#include <cstddef>
#include <cstdint>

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

struct PictureDescription;

// The host services the handlers use, each reached through its slot. A service the
// host lacks does nothing and answers false, 0 or null.
bool callREALLockPictureDescription(HostHandle picture, PictureDescription* description);
bool callLockPictureDescription(HostHandle picture, PictureDescription* description);
void callUnlockPictureDescription(HostHandle picture);
HostHandle callNewPicture(int32_t width, int32_t height, int32_t depth);
void* callGetInterfaceRoutine(HostHandle object, const char* interfaceName, const char* routineName);
