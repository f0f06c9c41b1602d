/*
 * Tells by exact name, from a fixed table, whether a method needs a 32-bit source; an unlisted
 * name gives null, leaving the default to the caller.
 */
#include "plugfx/method_traits.h"

namespace plugfx {

namespace {

const MethodTraits kMethodTraits[] = {
    {"WaterDrops", false},      {"SurfaceWave", true},      {"Twirl", true},
    {"RankOrderFilter", false}, {"RedEyeReduction", false}, {"OilPaintFilter", false},
};

}  // namespace

const MethodTraits* findTraits(const std::string& method) {
    for (const MethodTraits& traits : kMethodTraits) {
        if (method == traits.method) return &traits;
    }
    return nullptr;
}

}  // namespace plugfx
