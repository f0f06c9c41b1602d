// WaterDrops: drops of random size scattered over a picture without overlapping. Each
// drop is a small lens with a shaded rim, softened with its surroundings by a box blur.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

// The occupancy map that keeps later drops off the discs already drawn: one byte per
// pixel of the picture, row by row, 1 where a disc was drawn, else 0.
inline uint8_t& dropMapAt(uint8_t* dropMap, const PassRows& rows, int32_t x, int32_t y) {
    return dropMap[static_cast<size_t>(y) * static_cast<size_t>(rows.width) + static_cast<size_t>(x)];
}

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
DropPlace placeDrop(int32_t radius, const uint8_t* dropMap, int32_t width, int32_t height);

// ---- drawing one drop

// Fills the drop's disc with the source seen through a lens, shades it and marks it in
// the map. Draws nothing for radius 0.
void refractDrop(const Drop& drop, const PassRows& rows, uint8_t* dropMap);

// Box-averages the disc and a thin ring around it in the result, in place.
void blurDrop(const Drop& drop, const PassRows& rows);

// Darkens or brightens one drawn pixel by its distance from the centre and its angle.
void shadeDropPixel(uint8_t* pixel, double distance, float angle, int32_t radius);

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
