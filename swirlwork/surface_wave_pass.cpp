/*
 * Averages each pixel with a second source pixel, displaced from it by a length that follows a
 * sine wave of its distance from the centre. surfaceWavePass works out the geometry once, opens
 * the mask if one is given, then calls surfaceWaveRow for y from 0 up. A row reads the source and
 * writes its own result row, so it does not depend on the rows before it.
 */
#include <cmath>
#include <cstddef>

#include "exactmath/exact_math.h"
#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"

namespace {

constexpr uint32_t kPixelBytes = 4;

}  // namespace

void surfaceWaveGeometry(int32_t width, int32_t height, double waves, SurfaceWaveGeometry* geometry) {
    SurfaceWaveGeometry& g = *geometry;
    g.centreX = width * 0.5;
    g.centreY = height * 0.5;
    for (int i = 0; i < 360; ++i) {
        const SinCos wholeDegree = exactSinCos((i * kPi) / 180.0);
        g.sine[i] = wholeDegree.sine;
        g.cosine[i] = wholeDegree.cosine;
    }
    // For 800 by 600 and 5 waves, half the diagonal is 500, the phase grows 3.6 degrees per pixel
    // and the amplitude is 100 pixels; at distance 25 the phase is 90 and the displacement the
    // full 100.
    g.halfDiagonal = std::sqrt(g.centreX * g.centreX + g.centreY * g.centreY);
    g.phasePerPixel = (360.0 * waves) / g.halfDiagonal;
    g.amplitude = g.halfDiagonal / waves;
}

void surfaceWaveRow(const SurfaceWaveGeometry& geometry, const uint8_t* source, uint32_t sourceStride,
                    int32_t width, int32_t height, int32_t y, uint8_t* resultRow, const uint8_t* maskRow,
                    uint32_t maskBytesPerPixel) {
    const SurfaceWaveGeometry& g = geometry;
    const double dy = y - g.centreY;
    const double dySquared = dy * dy;
    const uint8_t* sourceRow = source + static_cast<size_t>(y) * sourceStride;

    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* here = sourceRow + static_cast<size_t>(x) * kPixelBytes;
        uint8_t* out = resultRow + static_cast<size_t>(x) * kPixelBytes;
        const double dx = x - g.centreX;
        // atan2(dx, dy), not atan2(dy, dx): the displacement runs with x and y exchanged.
        double direction = (exactAtan2(dx, dy) / kPi) * 180.0;
        // Brings the negative half turn into table range: -90 becomes 270.
        if (direction < 0) direction += 360.0;
        const double distance = std::sqrt(dx * dx + dySquared);

        // Phase and direction are looked up at whole degrees, truncated.
        const int32_t phaseIndex = static_cast<int32_t>(distance * g.phasePerPixel) % 360;
        const double displacement = g.amplitude * g.sine[phaseIndex];
        const int32_t directionIndex = static_cast<int32_t>(direction) % 360;
        // A pixel level with the centre and right of it has direction 90, so its pair lies above
        // or below it, not further out.
        const double pairedX = x + displacement * g.cosine[directionIndex];
        const double pairedY = y + displacement * g.sine[directionIndex];

        // Tested before truncating, so that a huge or NaN displacement (tiny waves) counts
        // as outside; for every other value this is 0 <= trunc(p) < size.
        const bool inside = pairedX > -1.0 && pairedX < width && pairedY > -1.0 && pairedY < height;
        // Without a pair the pixel keeps its source bytes, and the mask is not consulted.
        if (!inside) {
            for (uint32_t k = 0; k < 3; ++k) out[k] = here[k];
            continue;
        }
        const uint8_t* paired = source + static_cast<size_t>(static_cast<int32_t>(pairedY)) * sourceStride +
                                static_cast<size_t>(static_cast<int32_t>(pairedX)) * kPixelBytes;
        // The sum is made as int, so 255 + 254 does not wrap and halves to 254.
        for (uint32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((here[k] + paired[k]) >> 1);

        if (maskRow) blendMaskedPixel(maskRow + static_cast<size_t>(x) * maskBytesPerPixel, here, out);
    }
}

void surfaceWavePass(const uint8_t* source, uint8_t* result, int32_t width, int32_t height, uint32_t sourceStride,
                     uint32_t resultStride, const Progress& progress, double waves, HostHandle mask) {
    SurfaceWaveGeometry geometry;
    surfaceWaveGeometry(width, height, waves, &geometry);
    PixelLock maskLock;
    // A mask that was given but does not open ends the pass before any row is written; with no
    // mask, maskRow stays null and rows go unblended.
    if (mask && !openMask(mask, width, height, &maskLock)) return;
    const RowGeometry maskRows = mask ? rowGeometry(maskLock) : RowGeometry{};

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* maskRow = mask ? pixelRow(maskLock, maskRows, y) : nullptr;
        surfaceWaveRow(geometry, source, sourceStride, width, height, y,
                       result + static_cast<size_t>(y) * resultStride, maskRow, maskRows.bytesPerPixel);
        reportAtCadence(progress, y, 20, y, height);
    }
    if (mask) unlockPicture(maskLock);
}
