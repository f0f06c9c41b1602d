// What the Sievework passes share: the source and result rows they walk, the mask
// rows they read, and the locking that every handler starts with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/picture_access.h"

// The source and the result of one filter call; both have the source's size and depth.
struct PassRows {
    int32_t width;
    int32_t height;
    uint32_t bytesPerPixel;
    const uint8_t* source;
    uint32_t sourceStride;
    uint8_t* result;
    uint32_t resultStride;
};

// A mask at least as large as the source, stepped by its own depth and stride.
struct MaskRows {
    const uint8_t* pixels;
    uint32_t rowStride;
    uint32_t bytesPerPixel;
};

PassRows passRows(const PixelLock& source, const PixelLock& result);
MaskRows maskRows(const PixelLock& mask);

inline const uint8_t* sourcePixel(const PassRows& rows, int32_t x, int32_t y) {
    return rows.source + static_cast<size_t>(y) * rows.sourceStride + static_cast<size_t>(x) * rows.bytesPerPixel;
}

inline uint8_t* resultPixel(const PassRows& rows, int32_t x, int32_t y) {
    return rows.result + static_cast<size_t>(y) * rows.resultStride + static_cast<size_t>(x) * rows.bytesPerPixel;
}

inline const uint8_t* maskPixel(const MaskRows& mask, int32_t x, int32_t y) {
    return mask.pixels + static_cast<size_t>(y) * mask.rowStride + static_cast<size_t>(x) * mask.bytesPerPixel;
}

// Locks a 24- or 32-bit source at least 2 pixels wide and high, whose windows then
// always have a neighbour each way, and a new result of its size and depth. On
// failure nothing stays locked.
bool lockSourceAndResult(HostHandle picture, PixelLock* source, PixelLock* result);
