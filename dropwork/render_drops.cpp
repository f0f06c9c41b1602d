/*
 * Builds the result picture in two steps: the source is copied over in row bands, then drops are
 * placed, refracted and blurred one at a time on the calling thread. The occupancy map links the
 * rounds of that loop, since the discs refracting marks steer where later drops may go. A drop's
 * rows are prefetched once its place is known, before it is drawn.
 */
#include <algorithm>
#include <cstring>

#include "dropwork/water_drops.h"
#include "frame/row_workers.h"

namespace {

constexpr size_t kCacheLineBytes = 64;

// Bytes 0 to 2 of a 32-bit pixel read as a little-endian word.
constexpr uint32_t kColourBytes = 0x00FFFFFF;

// Three bytes only: the fourth byte of a 32-bit result keeps what the host put there.
void copyBand(const void* pass, int32_t, int32_t first, int32_t end) {
    const PassRows& rows = *static_cast<const PassRows*>(pass);
    const uint32_t bytesPerPixel = rows.source.bytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(rows.width) * bytesPerPixel;
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* source = rowOf(rows.source, y);
        uint8_t* result = rowOf(rows.result, y);
        if (bytesPerPixel == 3) {
            std::memcpy(result, source, rowBytes);
            continue;
        }
        // Any depth other than 3 bytes is taken as 4, so the row length divides evenly into these
        // steps.
        for (size_t i = 0; i < rowBytes; i += 4) {
            uint32_t from;
            uint32_t to;
            std::memcpy(&from, source + i, 4);
            std::memcpy(&to, result + i, 4);
            // Source 0x11223344 over result 0xFF000000 gives 0xFF223344.
            to = (from & kColourBytes) | (to & ~kColourBytes);
            std::memcpy(result + i, &to, 4);
        }
    }
}

}  // namespace

void prefetchDropRows(const Drop& drop, const PassRows& rows, const DropMap& map) {
    const BlurFootprint footprint = blurFootprint(drop);
    // The farthest blurred offset plus half a box: size 50 has radius 25 and half 3, offsets -28
    // to 27, so reach 31.
    const int32_t reach = std::max(-footprint.first, footprint.last) + footprint.half;
    const int32_t top = std::max(drop.y - reach, 0);
    const int32_t bottom = std::min(drop.y + reach, rows.height - 1);
    const int32_t left = std::max(drop.x - reach, 0);
    const int32_t right = std::min(drop.x + reach, rows.width - 1);
    const size_t firstByte = static_cast<size_t>(left) * rows.source.bytesPerPixel;
    const size_t endByte = static_cast<size_t>(right + 1) * rows.source.bytesPerPixel;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* source = rowOf(rows.source, y);
        const uint8_t* result = rowOf(rows.result, y);
        for (size_t byte = firstByte; byte < endByte; byte += kCacheLineBytes) {
            __builtin_prefetch(source + byte);
            __builtin_prefetch(result + byte, 1);
        }
        // The steps start at the drop's left edge, not on a line boundary, and can miss the last
        // line: from byte 60 to 129 they touch 60 and 124 only.
        __builtin_prefetch(source + endByte - 1);
        __builtin_prefetch(result + endByte - 1, 1);
        __builtin_prefetch(dropMapRow(map, y) + left / kDropMapWordBits, 1);
    }
}

bool renderDrops(const PassRows& rows, int32_t largestDropSize, int32_t density, const Progress& progress,
                 int32_t total, uint32_t seed) {
    // Taken before anything is written, so that a failure leaves the result as it was.
    DropMap map;
    if (!allocateDropMap(rows.width, rows.height, &map)) return false;
    DropLenses lenses = openDropLenses(largestDropSize);
    const DropBlur blur = chooseForm(kDropBlurs);

    // Has to come before the drops, because the blur also averages result pixels around the disc
    // that no lens has written.
    runRowBands(&rows, copyBand, rows.height, rowWorkerCount(rows), noReports());
    reportProgress(progress, rows.height, total);

    seedDropRandom(seed);
    for (int32_t i = 0; i < density; ++i) {
        // Sizes 0 and 1 give radius 0: no disc is drawn or marked, but the blur's footprint still
        // holds the centre pixel.
        const int32_t size = scaledDropRandom(largestDropSize);
        const int32_t radius = size / 2;
        const DropPlace place = placeDrop(radius, map);
        // A place found only at the last attempt is not taken either.
        if (place.attempts >= kPlacementAttempts) break;
        const Drop drop{size, radius, place.x, place.y};
        prefetchDropRows(drop, rows, map);
        lenses.refract(drop, rows, map, lenses.tables);
        blur(drop, rows);
        reportAtCadence(progress, i, 20, rows.height + i, total);
    }

    // A full picture leaves the loop by break, not return, so the tables and the map are released
    // then too.
    closeDropLenses(lenses);
    freeDropMap(&map);
    return true;
}
