/*
 * Publishes the two distortions to the host, pairing each handler's entry with a text signature
 * that must list the parameters in the handler's own order.
 */
#include "frame/host_binding.h"
#include "swirlwork/distortion.h"

namespace {

const MethodDefinition kMethods[] = {
    {hostEntry<surfaceWaveHandler>(), nullptr,
     "SurfaceWave(src as Picture,waves as Double,mask as Picture,progress as IProgressHandler) as Picture", 0},
    {hostEntry<twirlHandler>(), nullptr,
     "Twirl(src as Picture,angle as Double,mask as Picture,progress as IProgressHandler) as Picture", 0},
};

}  // namespace

const PluginTable kPluginTable = {5.5, kMethods, sizeof kMethods / sizeof kMethods[0]};
