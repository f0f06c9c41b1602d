#include <ctime>

#include "frame/mask_blend.h"
#include "frame/picture_access.h"
#include "dropwork/water_drops.h"

namespace {

// Whole seconds since 1970, modulo 2^32: calls within one second draw the same drops.
uint32_t calendarSeed() {
    return static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace

HostHandle waterDropsHandler(HostHandle src, int32_t largestDropSize, int32_t density, HostHandle mask,
                             HostHandle progress) {
    if (src == 0) return 0;
    if (largestDropSize < kSmallestLargestDropSize || largestDropSize > kBiggestLargestDropSize) return 0;
    if (density < 1 || density > kMaximumDensity) return 0;
    return runWaterDrops(src, largestDropSize, density, mask, progress, calendarSeed(), renderDrops);
}

HostHandle runWaterDrops(HostHandle src, int32_t largestDropSize, int32_t density, HostHandle mask,
                         HostHandle progressObject, uint32_t seed, DropRenderer render) {
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(src, SourceDepths::TwentyFourOrThirtyTwo, 1, &source)) return 0;
    const RowGeometry sourceRows = rowGeometry(source);
    PixelLock result;
    if (!createResult(source, sourceRows.bitsPerPixel, &result)) {
        unlockPicture(source);
        return 0;
    }
    const RowGeometry resultRows = rowGeometry(result);
    const int32_t width = sourceRows.width;
    const int32_t height = sourceRows.height;

    // The height counts once for the copy and once more for the mask blend, also when
    // the mask turns out unsuitable.
    const int32_t total = density + (mask ? 2 * height : height);
    PictureDescription maskDescription;
    const bool blend = mask && describeSuitableMask(mask, width, height, &maskDescription);

    // An unsuitable mask leaves the new picture as the host made it.
    if (!mask || blend) {
        if (!render(source.pixels, sourceRows.rowStride, result.pixels, resultRows.rowStride, width, height,
                    sourceRows.bytesPerPixel, largestDropSize, density, progress, total, seed)) {
            if (blend) callUnlockPictureDescription(mask);
            unlockPicture(source);
            unlockPicture(result);
            return 0;
        }
        if (blend) {
            maskBlendPass(mask, maskDescription, source.pixels, sourceRows.rowStride, result.pixels,
                          resultRows.rowStride, width, height, sourceRows.bytesPerPixel, progress, density + height,
                          total);
        }
    }
    unlockPicture(source);
    return finishResult(result, total, progress);
}
