/*
 * Loads plugin libraries, runs their REALPluginMain entry point, and finds plugin files and the
 * running executable on disk. The platform differences of loading sit in four small wrappers, so
 * loadPlugin reads the same on Windows and elsewhere. The entry point receives Host::resolve,
 * which takes a name and returns a pointer, and the handle kept in LoadedPlugin serves later
 * reruns until unloadPlugin closes it.
 */
#include "standin_host/plugin_loader.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "standin_host/standin_host.h"
#include "win32_standin/windows_services.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace standin {

namespace {

typedef void (*PluginMain)(void* (*resolver)(const char*));

#ifdef _WIN32
void* openLibrary(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}
void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
std::string loadError() {
    return "Windows error " + std::to_string(GetLastError());
}
#else
void* openLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps one plugin's symbols from satisfying another's.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
void closeLibrary(void* library) {
    dlclose(library);
}
std::string loadError() {
    // dlerror returns null when nothing has failed since it was last called, and a std::string
    // cannot be built from null.
    const char* error = dlerror();
    return error ? error : "unknown error";
}
#endif

void runPluginMain(const LoadedPlugin& plugin, PluginMain main) {
    Host::instance().beginLoading(plugin.name);
    main(&Host::resolve);
    Host::instance().beginLoading("");
}

}  // namespace

const char* pluginExtension() {
#ifdef _WIN32
    return ".dll";
#else
    return ".so";
#endif
}

LoadedPlugin loadPlugin(const std::string& path) {
    LoadedPlugin plugin;
    plugin.path = path;
    plugin.name = std::filesystem::path(path).stem().string();
    plugin.library = openLibrary(path);
    if (!plugin.library) throw std::runtime_error("cannot load " + path + ": " + loadError());
    auto main = reinterpret_cast<PluginMain>(findSymbol(plugin.library, "REALPluginMain"));
    if (!main) {
        closeLibrary(plugin.library);
        throw std::runtime_error(path + " has no REALPluginMain");
    }
    runPluginMain(plugin, main);
    return plugin;
}

// The library is not reloaded, so its static variables keep what the earlier run left; it must
// still be open.
void runPluginMainAgain(const LoadedPlugin& plugin) {
    auto main = reinterpret_cast<PluginMain>(findSymbol(plugin.library, "REALPluginMain"));
    if (!main) throw std::runtime_error(plugin.path + " has no REALPluginMain");
    runPluginMain(plugin, main);
}

void unloadPlugin(LoadedPlugin& plugin) {
    if (plugin.library) closeLibrary(plugin.library);
    // Cleared so that a second unload does nothing.
    plugin.library = nullptr;
}

std::vector<std::string> findPlugins(const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code error;
    // With an error code passed, a directory that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_regular_file() && entry.path().extension() == pluginExtension()) {
            paths.push_back(entry.path().string());
        }
    }
    // Directory iteration order is unspecified; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string executablePath() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
#else
    return std::filesystem::canonical("/proc/self/exe").string();
#endif
}

std::string executableDirectory() {
    return std::filesystem::path(executablePath()).parent_path().string();
}

}  // namespace standin
