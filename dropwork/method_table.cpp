/*
 * Gives the host one method, its handler entry beside its signature text, in a table whose count
 * follows the array.
 */
#include "dropwork/water_drops.h"
#include "frame/host_binding.h"

namespace {

const MethodDefinition kMethods[] = {
    {hostEntry<waterDropsHandler>(), nullptr,
     "WaterDrops(src as Picture,largestDropSize as Integer, density as Integer,mask as Picture,"
     "progress as IProgressHandler) as Picture",
     0},
};

}  // namespace

const PluginTable kPluginTable = {5.5, kMethods, sizeof kMethods / sizeof kMethods[0]};
