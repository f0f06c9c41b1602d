#include "frame/mask_blend.h"

#include <cstddef>

bool maskSuitable(const PictureDescription& mask, int32_t width, int32_t height) {
    return mask.width >= width && mask.height >= height && (mask.depth == 24 || mask.depth == 32);
}

bool describeSuitableMask(HostHandle mask, int32_t width, int32_t height, PictureDescription* description) {
    if (!describePicture(mask, description)) return false;
    if (maskSuitable(*description, width, height)) return true;
    callUnlockPictureDescription(mask);
    return false;
}

bool lockMask(HostHandle mask, const PictureDescription& description, PixelLock* lock) {
    if (!completeLock(mask, description, lock)) return false;
    // Mask pixels are stepped by the header's depth; only 3 and 4 bytes keep bytes
    // 0 to 2 of the last pixel inside the row.
    const uint32_t bytesPerPixel = rowGeometry(*lock).bytesPerPixel;
    if (bytesPerPixel == 3 || bytesPerPixel == 4) return true;
    unlockPicture(*lock);
    return false;
}

bool openMask(HostHandle mask, int32_t width, int32_t height, PixelLock* lock) {
    PictureDescription description;
    return describeSuitableMask(mask, width, height, &description) && lockMask(mask, description, lock);
}

void maskBlendPass(HostHandle mask, const PictureDescription& maskDescription, const uint8_t* source,
                   uint32_t sourceStride, uint8_t* result, uint32_t resultStride, int32_t width, int32_t height,
                   uint32_t bytesPerPixel, const Progress& progress, int32_t progressBase, int32_t total) {
    PixelLock maskLock;
    if (!lockMask(mask, maskDescription, &maskLock)) return;
    const RowGeometry maskRows = rowGeometry(maskLock);

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* maskPixel = pixelRow(maskLock, maskRows, y);
        const uint8_t* sourcePixel = source + static_cast<size_t>(y) * sourceStride;
        uint8_t* resultPixel = result + static_cast<size_t>(y) * resultStride;
        for (int32_t x = 0; x < width; ++x) {
            blendMaskedPixel(maskPixel, sourcePixel, resultPixel);
            maskPixel += maskRows.bytesPerPixel;
            sourcePixel += bytesPerPixel;
            resultPixel += bytesPerPixel;
        }
        reportAtCadence(progress, y, 20, progressBase + y, total);
    }
    unlockPicture(maskLock);
}
