#include <algorithm>
#include <cstddef>

#include "dropwork/water_drops.h"

namespace {

// Seeded at every call, so threads drawing drops at once keep their own sequences.
thread_local uint32_t dropRandomState = 0;

bool collides(int32_t x, int32_t y, int32_t radius, const uint8_t* dropMap, int32_t width, int32_t height) {
    const int32_t top = std::max(y - radius, 0);
    const int32_t bottom = std::min(y + radius, height - 1);
    const int32_t left = std::max(x - radius, 0);
    const int32_t right = std::min(x + radius, width - 1);
    for (int32_t row = top; row <= bottom; ++row) {
        const uint8_t* mapRow = dropMap + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int32_t column = left; column <= right; ++column) {
            if (mapRow[column]) return true;
        }
    }
    return false;
}

}  // namespace

void seedDropRandom(uint32_t seed) {
    dropRandomState = seed;
}

int32_t nextDropRandom() {
    dropRandomState = dropRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((dropRandomState >> 16) & 32767u);
}

DropPlace placeDrop(int32_t radius, const uint8_t* dropMap, int32_t width, int32_t height) {
    DropPlace place{0, 0, 0};
    while (place.attempts < kPlacementAttempts) {
        ++place.attempts;
        // Scaled by width - 1 and height - 1: a centre never lies in the last column or row.
        place.x = scaledDropRandom(width - 1);
        place.y = scaledDropRandom(height - 1);
        if (!collides(place.x, place.y, radius, dropMap, width, height)) break;
    }
    return place;
}
