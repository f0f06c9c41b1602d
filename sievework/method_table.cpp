/*
 * Pairs each filter's handler with the signature text that declares it to the host. The two must
 * change together, parameter for parameter.
 */
#include "frame/host_binding.h"
#include "sievework/oil_paint.h"
#include "sievework/rank_order.h"
#include "sievework/red_eye.h"

namespace {

const MethodDefinition kMethods[] = {
    {hostEntry<rankOrderFilterHandler>(), nullptr,
     "RankOrderFilter(p as Picture,method as Integer,mask as Picture,progress as IProgressHandler) as Picture", 0},
    {hostEntry<redEyeReductionHandler>(), nullptr,
     "RedEyeReduction(p as Picture,threshold as Integer,mask as Picture,progress as IProgressHandler) as Picture", 0},
    {hostEntry<oilPaintFilterHandler>(), nullptr,
     "OilPaintFilter(p as Picture,brushSize as Integer,smoothness as Integer,mask as Picture,progress as "
     "IProgressHandler) as Picture",
     0},
};

}  // namespace

// The count comes from the array itself, 3 here, so a new row needs no edit.
const PluginTable kPluginTable = {4.0, kMethods, sizeof kMethods / sizeof kMethods[0]};
