/*
 * Loads plug-ins into the single shared host and reports what they register there. Loading adds to
 * the host's list of registrations, which findRegisteredMethod then searches, so plug-ins must be
 * loaded first. The minimum version is found by running a plug-in's main again under changed host
 * versions, which adds further registrations to the same list.
 */
#include "plugfx/plugins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "plugfx/filter_call.h"
#include "standin_host/declaration.h"

namespace plugfx {

namespace {

using standin::Host;

// Judges by whether the list of registrations grew, so each successful probe leaves it longer. The
// host's version is put back before returning.
bool registersAt(const standin::LoadedPlugin& plugin, double version) {
    Host& host = Host::instance();
    const double ownVersion = host.version;
    const size_t before = host.registrations().size();
    host.version = version;
    standin::runPluginMainAgain(plugin);
    host.version = ownVersion;
    return host.registrations().size() > before;
}

// Copying the bytes avoids reading a double through an integer pointer, which the aliasing rules
// forbid.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOf(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<std::string> pluginPaths(const std::string& directory) {
    auto paths = standin::findPlugins(directory);
    if (paths.empty()) {
        throw std::runtime_error(std::string("no plug-ins (*") + standin::pluginExtension() + ") in " + directory);
    }
    return paths;
}

// "5.5", "4.0": a version as people write it.
std::string versionText(double version) {
    char text[32];
    // Seventeen significant digits identify a double exactly, so the printed threshold can be
    // typed back unchanged: 5.5 stays "5.5", while 5.1 prints as 5.0999999999999996.
    std::snprintf(text, sizeof text, version == std::floor(version) ? "%.1f" : "%.17g", version);
    return text;
}

}  // namespace

std::string defaultPluginDirectory() {
    // Resolves the ".." in the text alone: /x/bin becomes /x/plugins.
    return (std::filesystem::path(standin::executableDirectory()) / ".." / "plugins").lexically_normal().string();
}

std::vector<standin::LoadedPlugin> loadPlugins(const std::string& directory) {
    std::vector<standin::LoadedPlugin> plugins;
    for (const std::string& path : pluginPaths(directory)) plugins.push_back(standin::loadPlugin(path));
    return plugins;
}

const standin::Registration& findRegisteredMethod(const std::string& name) {
    const Host& host = Host::instance();
    if (const standin::Registration* method = host.findMethod(name)) return *method;
    std::string names;
    for (const standin::Registration& registration : host.registrations()) {
        names += (names.empty() ? "" : ", ") + registration.declaration.name;
    }
    throw UsageError("unknown method \"" + name + "\"; the plug-ins offer: " + (names.empty() ? "nothing" : names));
}

std::optional<double> minimumHostVersion(const standin::LoadedPlugin& plugin) {
    // Non-negative doubles order as their bit patterns do, so a bisection over the bits
    // finds the exact threshold the plug-in compares against.
    uint64_t refused = 0;
    uint64_t accepted = bitsOf(Host::instance().version);
    // Zero is tried first because the search below takes the pattern 0 as refused.
    if (registersAt(plugin, 0.0)) return 0.0;
    if (!registersAt(plugin, doubleOf(accepted))) return std::nullopt;
    // The plug-in registers at accepted and not at refused throughout, so when the two are
    // neighbours, accepted is the lowest version. This relies on a plug-in that accepts one
    // version accepting the higher ones too. Patterns of positive doubles lie below 2^63, so at
    // most 63 halvings are needed.
    while (accepted - refused > 1) {
        const uint64_t middle = refused + (accepted - refused) / 2;
        (registersAt(plugin, doubleOf(middle)) ? accepted : refused) = middle;
    }
    return doubleOf(accepted);
}

void listPlugins(const std::string& directory) {
    const Host& host = Host::instance();
    for (const std::string& path : pluginPaths(directory)) {
        const size_t before = host.registrations().size();
        const standin::LoadedPlugin plugin = standin::loadPlugin(path);
        // Taken before minimumHostVersion runs, since its probes register the same methods again;
        // the range from before to after holds just those of the first load.
        const size_t after = host.registrations().size();
        const auto minimum = minimumHostVersion(plugin);
        std::printf("%s (%s)\n", plugin.name.c_str(), path.c_str());
        if (minimum) {
            std::printf("  needs host version %s\n", versionText(*minimum).c_str());
        } else {
            std::printf("  registers nothing on a host of version %s\n", versionText(host.version).c_str());
        }
        for (size_t i = before; i < after; ++i) {
            std::printf("  %s\n", standin::describe(host.registrations()[i].declaration).c_str());
        }
    }
}

}  // namespace plugfx
