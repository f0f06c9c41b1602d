// Finding the plug-ins, loading them into the stand-in host, and telling what they offer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace plugfx {

// The plug-ins folder of the build the tool belongs to.
std::string defaultPluginDirectory();

// Loads every plug-in of the folder; throws std::runtime_error when there is none.
std::vector<standin::LoadedPlugin> loadPlugins(const std::string& directory);

// The registered method of that name; throws UsageError listing the registered ones.
const standin::Registration& findRegisteredMethod(const std::string& name);

// The lowest host version at which the plug-in registers its methods, found by asking it
// again as hosts of other versions; none when it registers nothing up to the host's own.
std::optional<double> minimumHostVersion(const standin::LoadedPlugin& plugin);

// Prints each plug-in with its minimum host version and the declarations it registered.
void listPlugins(const std::string& directory);

}  // namespace plugfx
