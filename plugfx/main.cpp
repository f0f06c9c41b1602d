// plugfx: a command-line host for the filter plug-ins.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "standin_host/declaration.h"
#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace {

std::string defaultPluginDirectory() {
    return standin::executableDirectory() + "/../plugins";
}

int listPlugins(const std::string& directory) {
    standin::Host& host = standin::Host::instance();
    const auto paths = standin::findPlugins(directory);
    if (paths.empty()) {
        std::fprintf(stderr, "plugfx: no plug-ins (*%s) in %s\n", standin::pluginExtension(), directory.c_str());
        return 1;
    }
    for (const std::string& path : paths) {
        const size_t before = host.registrations().size();
        const standin::LoadedPlugin plugin = standin::loadPlugin(path);
        std::printf("%s (%s)\n", plugin.name.c_str(), path.c_str());
        for (size_t i = before; i < host.registrations().size(); ++i) {
            std::printf("  %s\n", standin::describe(host.registrations()[i].declaration).c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string directory = defaultPluginDirectory();
        if (argc >= 4 && std::strcmp(argv[2], "--plugins") == 0) directory = argv[3];
        if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return listPlugins(directory);
        std::fprintf(stderr, "usage: plugfx list [--plugins DIR]\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plugfx: %s\n", error.what());
        return 1;
    }
}
