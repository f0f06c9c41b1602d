// The rows one filter call reads and writes: the source, the result and, when the
// call has one, the mask. Passes and row kernels walk these; they never see the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/picture_access.h"

// Pixel (x, y) of a picture is at pixels + y * stride + x * bytesPerPixel.
struct ReadRows {
    const uint8_t* pixels;
    uint32_t stride;
    uint32_t bytesPerPixel;
};

struct WriteRows {
    uint8_t* pixels;
    uint32_t stride;
    uint32_t bytesPerPixel;
};

// The source and the result have the call's width and height; a mask covers at least
// that much and is stepped by its own stride and depth. Without a mask its pixels are null.
struct PassRows {
    int32_t width;
    int32_t height;
    ReadRows source;
    WriteRows result;
    ReadRows mask;
};

// The rows of a locked source and result, without a mask.
PassRows passRows(const PixelLock& source, const PixelLock& result);

// The same rows with the mask's rows added.
PassRows withMask(const PassRows& rows, const PixelLock& mask);

inline bool hasMask(const PassRows& rows) {
    return rows.mask.pixels != nullptr;
}

inline const uint8_t* rowOf(const ReadRows& rows, int32_t y) {
    return rows.pixels + static_cast<size_t>(y) * rows.stride;
}

inline uint8_t* rowOf(const WriteRows& rows, int32_t y) {
    return rows.pixels + static_cast<size_t>(y) * rows.stride;
}

inline const uint8_t* pixelOf(const ReadRows& rows, int32_t x, int32_t y) {
    return rowOf(rows, y) + static_cast<size_t>(x) * rows.bytesPerPixel;
}

inline uint8_t* pixelOf(const WriteRows& rows, int32_t x, int32_t y) {
    return rowOf(rows, y) + static_cast<size_t>(x) * rows.bytesPerPixel;
}

inline const uint8_t* sourcePixel(const PassRows& rows, int32_t x, int32_t y) {
    return pixelOf(rows.source, x, y);
}

inline uint8_t* resultPixel(const PassRows& rows, int32_t x, int32_t y) {
    return pixelOf(rows.result, x, y);
}

inline const uint8_t* maskPixel(const PassRows& rows, int32_t x, int32_t y) {
    return pixelOf(rows.mask, x, y);
}

// Calls pixel(mask, source, result) for every pixel of row y, left to right, with null
// for the mask when there is none. The row pointers are locals, so that stores into the
// result are not taken to move the rows.
template <typename PixelFunction>
inline void forEachPixel(const PassRows& rows, int32_t y, PixelFunction pixel) {
    const uint8_t* mask = hasMask(rows) ? rowOf(rows.mask, y) : nullptr;
    const uint8_t* source = rowOf(rows.source, y);
    uint8_t* result = rowOf(rows.result, y);
    const uint32_t maskStep = rows.mask.bytesPerPixel;
    const uint32_t sourceStep = rows.source.bytesPerPixel;
    const uint32_t resultStep = rows.result.bytesPerPixel;
    for (int32_t x = 0; x < rows.width; ++x) {
        pixel(mask, source, result);
        if (mask) mask += maskStep;
        source += sourceStep;
        result += resultStep;
    }
}
