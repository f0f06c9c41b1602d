#include <cstdlib>
#include <cstring>

#include "dropwork/water_drops.h"

namespace {

// Every map byte starts 0. Null when the map cannot be had.
uint8_t* allocateDropMap(int32_t width, int32_t height) {
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The host gives a picture's image size as a 32-bit word, so no real picture has more
    // pixels than fit in one; a larger count comes from a false geometry, and would not
    // fit a 32-bit size_t either.
    if (bytes > UINT32_MAX) return nullptr;
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
}

void copyColours(const PassRows& rows) {
    for (int32_t y = 0; y < rows.height; ++y) {
        // Three bytes only: the fourth byte of a 32-bit result keeps what the host put there.
        forEachPixel(rows, y,
                     [](const uint8_t*, const uint8_t* source, uint8_t* result) { std::memcpy(result, source, 3); });
    }
}

}  // namespace

bool renderDrops(const PassRows& rows, int32_t largestDropSize, int32_t density, const Progress& progress,
                 int32_t total, uint32_t seed) {
    // Taken before anything is written, so that a failure leaves the result as it was.
    uint8_t* dropMap = allocateDropMap(rows.width, rows.height);
    if (!dropMap) return false;
    DropLenses lenses = openDropLenses(largestDropSize);

    copyColours(rows);
    reportProgress(progress, rows.height, total);

    seedDropRandom(seed);
    for (int32_t i = 0; i < density; ++i) {
        const int32_t size = scaledDropRandom(largestDropSize);
        const int32_t radius = size / 2;
        const DropPlace place = placeDrop(radius, dropMap, rows.width, rows.height);
        // A place found only at the last attempt is not taken either.
        if (place.attempts >= kPlacementAttempts) break;
        const Drop drop{size, radius, place.x, place.y};
        lenses.refract(drop, rows, dropMap, lenses.tables);
        blurDrop(drop, rows);
        reportAtCadence(progress, i, 20, rows.height + i, total);
    }

    closeDropLenses(lenses);
    std::free(dropMap);
    return true;
}
