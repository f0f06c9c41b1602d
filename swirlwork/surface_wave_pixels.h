// SurfaceWave's pixels: where each takes its pair from and how the two are averaged,
// shared by every row form. Everything here has internal linkage, so that the files
// compiled for other instruction sets each keep a copy of their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"
#include "swirlwork/surface_wave_direction.h"

namespace {

constexpr uint32_t kWavePixelBytes = 4;

// Everything a row needs of the geometry and the rows, read into locals, so that stores
// into the result are not taken to change them.
struct WaveRow {
    const SurfaceWaveGeometry& g;
    ReadRows source;
    const uint8_t* sourceRow;
    uint8_t* resultRow;
    const uint8_t* maskRow;  // null without a mask
    uint32_t maskBytesPerPixel;
    int32_t width;
    int32_t height;
    int32_t y;
    double dy;
    double dySquared;
};

inline WaveRow waveRowOf(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const SurfaceWaveGeometry& g = geometry.surfaceWave;
    const double dy = y - g.centreY;
    return WaveRow{g,
                   rows.source,
                   rowOf(rows.source, y),
                   rowOf(rows.result, y),
                   hasMask(rows) ? rowOf(rows.mask, y) : nullptr,
                   rows.mask.bytesPerPixel,
                   rows.width,
                   rows.height,
                   y,
                   dy,
                   dy * dy};
}

inline const uint8_t* waveSourcePixel(const WaveRow& row, int32_t x, int32_t y) {
    return rowOf(row.source, y) + static_cast<size_t>(x) * kWavePixelBytes;
}

// The source pixel that pixel x of the row is averaged with, at `distance` from the
// centre and `direction` whole degrees, or null when it lies outside the picture.
inline const uint8_t* pairedPixel(const WaveRow& row, int32_t x, double distance, int32_t direction) {
    const SurfaceWaveGeometry& g = row.g;
    // Phase and direction are looked up at whole degrees, truncated.
    const int32_t phaseIndex = static_cast<int32_t>(distance * g.phasePerPixel) % 360;
    const double displacement = g.amplitude * g.sine[phaseIndex];
    const double pairedX = x + displacement * g.cosine[direction];
    const double pairedY = row.y + displacement * g.sine[direction];

    // Tested before truncating, so that a huge or NaN displacement (tiny waves) counts
    // as outside; for every other value this is 0 <= trunc(p) < size.
    const bool inside = pairedX > -1.0 && pairedX < row.width && pairedY > -1.0 && pairedY < row.height;
    if (!inside) return nullptr;
    return waveSourcePixel(row, static_cast<int32_t>(pairedX), static_cast<int32_t>(pairedY));
}

// Pixel x of the result: the average of the source pixel and its pair under the mask,
// or the source pixel unblended when it has no pair.
inline void writeWavePixel(const WaveRow& row, int32_t x, const uint8_t* paired) {
    const uint8_t* here = row.sourceRow + static_cast<size_t>(x) * kWavePixelBytes;
    uint8_t* out = row.resultRow + static_cast<size_t>(x) * kWavePixelBytes;
    if (!paired) {
        for (uint32_t k = 0; k < 3; ++k) out[k] = here[k];
        return;
    }
    for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((here[k] + paired[k]) >> 1);
    if (row.maskRow) blendMaskedPixel(row.maskRow + static_cast<size_t>(x) * row.maskBytesPerPixel, here, out);
}

// The whole degree of direction of a pixel that does not lie in degree `left`, the one
// of the pixel before: along a row the direction keeps its whole degree over runs of
// pixels and then steps to a neighbouring one, so those two are tried before the table.
inline int32_t changedDirection(const WaveRow& row, int32_t left, double dx, double distance) {
    for (const int32_t degree : {left == 359 ? 0 : left + 1, left == 0 ? 359 : left - 1}) {
        if (sameWholeDegree(row.g.sine, row.g.cosine, degree, dx, row.dy, distance)) return degree;
    }
    return tabledWaveDirection(row.g.arcTangents, dx, row.dy);
}

// The faster forms' pair of pixel x, its direction from the previous pixel's where
// sameWholeDegree keeps that. The pair is fetched into the cache ahead of its read.
inline const uint8_t* fetchedPair(const WaveRow& row, int32_t x, int32_t& direction) {
    const double dx = x - row.g.centreX;
    const double distance = std::sqrt(dx * dx + row.dySquared);
    if (!sameWholeDegree(row.g.sine, row.g.cosine, direction, dx, row.dy, distance)) {
        direction = changedDirection(row, direction, dx, distance);
    }
    const uint8_t* paired = pairedPixel(row, x, distance, direction);
    if (paired) __builtin_prefetch(paired);
    return paired;
}

// The faster forms find the pairs of a stretch of pixels before they read any of them,
// so that the reads, each far from the one before, wait on each other less.
constexpr int32_t kStretchPixels = 256;

// writeWavePixel with the three averages made at once in one 32-bit word: floor((a + b) / 2)
// is (a & b) + ((a ^ b) >> 1) in every byte, once the bit each byte would shift into
// the one below is cleared. Bytes 0 to 2 of the word are the pixel's first three on x86.
inline void writeWavePixelAtOnce(const WaveRow& row, int32_t x, const uint8_t* paired) {
    const uint8_t* here = row.sourceRow + static_cast<size_t>(x) * kWavePixelBytes;
    uint8_t* out = row.resultRow + static_cast<size_t>(x) * kWavePixelBytes;
    if (!paired) {
        std::memcpy(out, here, 3);
        return;
    }
    uint32_t a, b;
    std::memcpy(&a, here, 4);
    std::memcpy(&b, paired, 4);
    const uint32_t average = (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
    std::memcpy(out, &average, 3);
    if (row.maskRow) blendMaskedPixel(row.maskRow + static_cast<size_t>(x) * row.maskBytesPerPixel, here, out);
}

// pairs(row, start, end, direction, paired) sets paired[0 .. end - start) for the
// stretch from start, carrying the last direction on.
template <typename Pairs>
inline void waveRowInStretches(const WaveRow& row, Pairs pairs) {
    const uint8_t* paired[kStretchPixels];
    int32_t direction = 0;  // any degree will do for a start
    for (int32_t start = 0; start < row.width; start += kStretchPixels) {
        const int32_t end = std::min(row.width, start + kStretchPixels);
        pairs(row, start, end, direction, paired);
        for (int32_t x = start; x < end; ++x) writeWavePixelAtOnce(row, x, paired[x - start]);
    }
}

}  // namespace
