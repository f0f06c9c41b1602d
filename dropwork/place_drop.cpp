#include <algorithm>

#include "dropwork/water_drops.h"

namespace {

// Seeded at every call, so threads drawing drops at once keep their own sequences.
thread_local uint32_t dropRandomState = 0;

bool collides(int32_t x, int32_t y, int32_t radius, const DropMap& map) {
    const int32_t top = std::max(y - radius, 0);
    const int32_t bottom = std::min(y + radius, map.height - 1);
    const int32_t left = std::max(x - radius, 0);
    const int32_t right = std::min(x + radius, map.width - 1);
    return anyDrawnIn(map, left, top, right, bottom);
}

}  // namespace

void seedDropRandom(uint32_t seed) {
    dropRandomState = seed;
}

int32_t nextDropRandom() {
    dropRandomState = dropRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((dropRandomState >> 16) & 32767u);
}

DropPlace placeDrop(int32_t radius, const DropMap& map) {
    DropPlace place{0, 0, 0};
    while (place.attempts < kPlacementAttempts) {
        ++place.attempts;
        // Scaled by width - 1 and height - 1: a centre never lies in the last column or row.
        place.x = scaledDropRandom(map.width - 1);
        place.y = scaledDropRandom(map.height - 1);
        if (!collides(place.x, place.y, radius, map)) break;
    }
    return place;
}
