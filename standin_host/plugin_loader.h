// Loading plug-in libraries the way the host does: load, find REALPluginMain, call it
// once with the host's resolver.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct LoadedPlugin {
    std::string name;  // the file name without its extension
    std::string path;
    void* library = nullptr;
};

// The file-name extension of a plug-in library on this platform (".so" or ".dll").
const char* pluginExtension();

// Loads the library and runs its REALPluginMain; its registrations are recorded under
// its name. Throws std::runtime_error naming the path when the library will not load
// or lacks the entry point.
LoadedPlugin loadPlugin(const std::string& path);
void unloadPlugin(LoadedPlugin& plugin);

// Runs a loaded library's REALPluginMain once more, as after a fresh load; what it
// registers now is recorded again. Lets a host program see how the plug-in answers a
// host of another version without loading a new copy of it.
void runPluginMainAgain(const LoadedPlugin& plugin);

// The plug-in libraries in a folder, sorted by name.
std::vector<std::string> findPlugins(const std::string& directory);

// The running program's file, and the folder holding it.
std::string executablePath();
std::string executableDirectory();

}  // namespace standin
