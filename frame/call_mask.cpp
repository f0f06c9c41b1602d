#include "frame/call_mask.h"

bool maskSuitable(const PictureDescription& mask, int32_t width, int32_t height) {
    return mask.width >= width && mask.height >= height && (mask.depth == 24 || mask.depth == 32);
}

bool describeMask(HostHandle picture, int32_t width, int32_t height, CallMask* mask) {
    *mask = CallMask{};
    mask->picture = picture;
    if (picture == 0) return true;
    PictureDescription description;
    if (!describePicture(picture, &description)) return false;
    if (!maskSuitable(description, width, height)) {
        callUnlockPictureDescription(picture);
        return false;
    }
    mask->described = true;
    mask->lock.description = description;
    return true;
}

bool mapMask(CallMask* mask) {
    if (!mask->described) return false;
    // From here on the lock holds the description: completeLock releases it when it fails.
    mask->described = false;
    const PictureDescription description = mask->lock.description;
    if (!completeLock(mask->picture, description, &mask->lock)) return false;
    // Mask pixels are stepped by the header's depth; only 3 and 4 bytes keep bytes
    // 0 to 2 of the last pixel inside the row.
    const uint32_t bytesPerPixel = rowGeometry(mask->lock).bytesPerPixel;
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
        unlockPicture(mask->lock);
        return false;
    }
    mask->mapped = true;
    return true;
}

bool openMask(HostHandle picture, int32_t width, int32_t height, CallMask* mask) {
    if (!describeMask(picture, width, height, mask)) return false;
    return picture == 0 || mapMask(mask);
}

PassRows maskedRows(const PassRows& rows, const CallMask& mask) {
    return mask.mapped ? withMask(rows, mask.lock) : rows;
}

void closeMask(CallMask* mask) {
    if (mask->mapped) unlockPicture(mask->lock);
    if (mask->described) callUnlockPictureDescription(mask->picture);
    mask->described = false;
    mask->mapped = false;
}
