// Compiled into each plug-in library itself, so that its one export is always linked.
#include "frame/host_binding.h"

void REALPluginMain(HostResolver resolver) {
    bindAndRegister(resolver, kPluginTable);
}
