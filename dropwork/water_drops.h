// WaterDrops: drops of random size scattered over a picture without overlapping. Each
// drop is a small lens with a shaded rim, softened with its surroundings by a box blur.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "exactmath/exact_math.h"
#include "frame/host_binding.h"
#include "frame/pass_choice.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

// The occupancy map that keeps later drops off the discs already drawn: one bit per
// pixel, row by row, each row in whole 32-bit words, set where a disc was drawn. A bit
// rather than a byte per pixel keeps the map small, so that the fresh pages it takes at
// every call cost little.
struct DropMap {
    uint32_t* words;
    int32_t width;
    int32_t height;
    size_t wordsPerRow;
};

constexpr int32_t kDropMapWordBits = 32;

inline size_t dropMapWordsPerRow(int32_t width) {
    return (static_cast<size_t>(width) + kDropMapWordBits - 1) / kDropMapWordBits;
}

inline uint32_t* dropMapRow(const DropMap& map, int32_t y) {
    return map.words + static_cast<size_t>(y) * map.wordsPerRow;
}

inline void markDrawn(const DropMap& map, int32_t x, int32_t y) {
    dropMapRow(map, y)[x / kDropMapWordBits] |= 1u << (x % kDropMapWordBits);
}

inline bool isDrawn(const DropMap& map, int32_t x, int32_t y) {
    return (dropMapRow(map, y)[x / kDropMapWordBits] >> (x % kDropMapWordBits)) & 1u;
}

// Marks pixels left to right of row y, both inclusive and inside the map, drawn.
void markDrawnRow(const DropMap& map, int32_t y, int32_t left, int32_t right);

// Whether any pixel of the box from (left, top) to (right, bottom), both inclusive and
// inside the map, is drawn.
bool anyDrawnIn(const DropMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom);

// A map of the picture's size with no pixel drawn. False when it cannot be had.
bool allocateDropMap(int32_t width, int32_t height, DropMap* map);
void freeDropMap(DropMap* map);

inline bool insidePicture(const PassRows& rows, int32_t x, int32_t y) {
    return x >= 0 && x < rows.width && y >= 0 && y < rows.height;
}

struct Drop {
    int32_t size;    // diameter in pixels, 0 to 99
    int32_t radius;  // size / 2
    int32_t x;       // centre
    int32_t y;
};

constexpr int32_t kSmallestLargestDropSize = 2;
constexpr int32_t kBiggestLargestDropSize = 100;
constexpr int32_t kMaximumDensity = 1000;

// ---- the handler

HostHandle waterDropsHandler(HostHandle src, int32_t largestDropSize, int32_t density, HostHandle mask,
                             HostHandle progressObject);

// ---- the drop loop

// Copies bytes 0 to 2 of every source pixel into the result, reports (height, total),
// then draws up to `density` drops from the seeded generator, reporting (height + i,
// total) after every 20th drop i. Stops early when a drop finds no free place. False,
// with nothing written, when the occupancy map cannot be had.
bool renderDrops(const PassRows& rows, int32_t largestDropSize, int32_t density, const Progress& progress,
                 int32_t total, uint32_t seed);

// Asks the processor for every line of the rows that drawing and blurring a drop read
// and write, in the source, the result and the map, all at once: the rows lie a picture
// row apart, too far for the processor to foresee, and their misses met one after
// another as the drawing reaches each row took much of the drawing's time.
void prefetchDropRows(const Drop& drop, const PassRows& rows, const DropMap& map);

// ---- placement

// The drop generator: 15-bit outputs of a linear congruential sequence whose state
// belongs to the calling thread.
void seedDropRandom(uint32_t seed);
int32_t nextDropRandom();

// An output g scaled to 0 .. n - 1: g * n / 32768, rounded down; 0 for n = 0.
inline int32_t scaleDraw(int32_t output, int32_t n) {
    // Formed in 64 bits so that n above 65538 does not overflow the product.
    return static_cast<int32_t>(static_cast<int64_t>(output) * n / 32768);
}

inline int32_t scaledDropRandom(int32_t n) {
    return scaleDraw(nextDropRandom(), n);
}

// Attempts beyond the last one that may still place a drop.
constexpr int32_t kPlacementAttempts = 10000;

struct DropPlace {
    int32_t attempts;  // kPlacementAttempts when no attempt found a free place before it
    int32_t x;         // centre of the last attempt
    int32_t y;
};

// Draws centres until one has no drawn pixel within `radius` columns and rows of it.
DropPlace placeDrop(int32_t radius, const DropMap& map);

// ---- drawing one drop

// What an offset of a drop's disc shows, the same for every drop of one size.
struct LensPoint {
    double distance;   // from the centre
    float angle;       // of the offset, radians
    int32_t sampleDx;  // offset of the source pixel seen there
    int32_t sampleDy;
};

// The lens of a drop of this radius: r / log(0.4 r + 1).
double dropLensStrength(int32_t radius);

// Where an offset from a drop's centre points, the same for drops of every size: its
// angle rounded to single precision once, and that rounded angle's sine and cosine.
struct LensDirection {
    float angle;
    SinCos direction;
};
LensDirection lensDirectionAt(int32_t dx, int32_t dy);

// How far from the centre the source seen at this distance lies: 0 there, r at the rim.
double lensPulledIn(double distance, double lensStrength);

inline double offsetDistance(int32_t dx, int32_t dy) {
    return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// The point of an offset at this distance, in this direction, pulled in so far.
LensPoint lensPoint(double distance, const LensDirection& direction, double pulledIn);

// False for an offset outside the disc of the radius.
bool lensPointAt(int32_t dx, int32_t dy, int32_t radius, double lensStrength, LensPoint* point);

// One offset of a table of a drop size's lens. Offsets, sample offsets and changes all
// lie within -80 .. 60.
struct LensOffset {
    int8_t dx, dy;
    int8_t sampleDx, sampleDy;
    int8_t shadeChange;  // see dropShadeChange
};

// The direction of one offset, kept once made.
struct KeptLensDirection {
    LensDirection direction;
    bool made;
};

// The lens tables of one call, one per drop size below its largest, each made the first
// time a drop of its size is drawn. The table of size s starts at the sum of t * t over
// the sizes t below s, the most offsets the tables below it can hold. The tables share
// the directions of the offsets, each made the first time a table needs it; with R the
// largest radius, (largestDropSize - 1) / 2, the direction of (dx, dy) lies at
// (dy + R) * (2 * R + 1) + dx + R.
struct LensTables {
    LensOffset* offsets;                       // null where the call draws by the reference
    int32_t lengths[kBiggestLargestDropSize];  // -1 until the size's table is made
    KeptLensDirection* directions;
    int32_t largestDropSize;
};

// Fills the drop's disc with the source seen through a lens, shades it and marks it in
// the map. Draws nothing for radius 0. The reference leaves the tables alone; the table
// form draws from the table of the drop's size, making it first if need be, to the same
// bytes.
using DropRefraction = void (*)(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables& tables);
void refractDrop(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables& tables);
void refractDropFromTable(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables& tables);
extern const PassForms<DropRefraction> kDropRefractions;

// Room for the tables of every drop size below the largest, none of them made yet.
// False when the room cannot be had.
bool allocateLensTables(int32_t largestDropSize, LensTables* tables);
void freeLensTables(LensTables* tables);

// How one call draws its lenses: the chosen form and the tables it draws from. The
// reference when it is chosen or when the tables cannot be had.
struct DropLenses {
    DropRefraction refract;
    LensTables tables;
};
DropLenses openDropLenses(int32_t largestDropSize);
void closeDropLenses(DropLenses& lenses);

// Box-averages the disc and a thin ring around it in the result, in place, pixel after
// pixel in row order: each box sees the pixels averaged before it. The reference sums
// every box afresh; the faster forms keep the sums of the box's columns and slide the
// box along a row, to the same bytes; the SSE2 form, which the 32-bit build runs, keeps
// the three sums in the lanes of one register.
using DropBlur = void (*)(const Drop& drop, const PassRows& rows);
void blurDrop(const Drop& drop, const PassRows& rows);
void blurDropFromColumnSums(const Drop& drop, const PassRows& rows);
void blurDropFromColumnSumsSse2(const Drop& drop, const PassRows& rows);
extern const PassForms<DropBlur> kDropBlurs;

// The blur's extent around a drop's centre: boxes of `half` pixels on each side, centred
// on the offsets from `first` to `last` in both directions that lie within `limit` of
// the centre.
struct BlurFootprint {
    int32_t half;
    double limit;
    int32_t first;
    int32_t last;
};

// The half of the boxes of a drop of this size.
constexpr int32_t blurHalf(int32_t size) {
    return size / 25 + 1;
}

inline BlurFootprint blurFootprint(const Drop& drop) {
    const int32_t half = blurHalf(drop.size);
    return {half, 1.1 * drop.radius, -(drop.radius + half), drop.size - drop.radius + half - 1};
}

inline bool insideBlurFootprint(const BlurFootprint& footprint, int32_t dx, int32_t dy) {
    return !(offsetDistance(dx, dy) > footprint.limit);
}

// Darkens or brightens one drawn pixel by its distance from the centre and its angle.
void shadeDropPixel(uint8_t* pixel, double distance, float angle, int32_t radius);

// How shadeDropPixel changes a pixel: brightens by a positive change, darkens by the
// size of a negative one, leaves it alone for 0.
int32_t dropShadeChange(double distance, float angle, int32_t radius);

inline void brightenPixel(uint8_t* pixel, int32_t amount) {
    for (int channel = 2; channel >= 0; --channel) {
        const int32_t value = pixel[channel];
        pixel[channel] = static_cast<uint8_t>(value < 255 - amount ? value + amount : 255);
    }
}

inline void darkenPixel(uint8_t* pixel, int32_t amount) {
    for (int channel = 2; channel >= 0; --channel) {
        const int32_t value = pixel[channel];
        pixel[channel] = static_cast<uint8_t>(value > amount ? value - amount : 0);
    }
}

inline void applyShadeChange(uint8_t* pixel, int32_t change) {
    if (change > 0) {
        brightenPixel(pixel, change);
    } else if (change < 0) {
        darkenPixel(pixel, -change);
    }
}
