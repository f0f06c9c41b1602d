/*
 * Turns a host's picture handle into pixel memory and gives it back. describePicture asks the host
 * for a description, completeLock maps the bitmap it names and checks the geometry, and
 * lockPicture runs the two in turn; lockSource and createResult build on that with demands on
 * depth and size. A lock that succeeded is ended with unlockPicture, and a failed mapping or check
 * releases what was locked before it returns false.
 */
#include "frame/picture_access.h"

#include <cstring>

namespace {

// The pixels of a packed bitmap are taken to start right after a header of this size, with no
// colour table between them.
constexpr size_t kBitmapHeaderSize = 40;

HBITMAP bitmapHandle(uint32_t handle) {
    return reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle));
}

HGLOBAL globalHandle(uint32_t handle) {
    return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
}

// A header may leave biSizeImage 0 for uncompressed rows; they are then padded to 32 bits.
uint32_t rowStrideOf(const BITMAPINFOHEADER& header, int32_t height) {
    if (header.biSizeImage == 0) {
        // A row of 5 pixels at 24 bits has 120 bits; (120 + 31) / 32 * 4 gives 16 bytes, one of
        // them padding. The product is formed in 64 bits so that it cannot wrap.
        const uint64_t rowBits = static_cast<uint64_t>(static_cast<uint32_t>(header.biWidth)) * header.biBitCount;
        return static_cast<uint32_t>((rowBits + 31) / 32 * 4);
    }
    return header.biSizeImage / static_cast<uint32_t>(height);
}

bool usable(const PixelLock& lock) {
    // The size is checked before rowGeometry is called, since that may divide by the height. A
    // stride shorter than the row's pixels is refused, as walking such a row would run past its
    // end.
    if (!lock.pixels || lock.description.width <= 0 || lock.description.height <= 0) return false;
    const RowGeometry rows = rowGeometry(lock);
    return rows.rowStride >= static_cast<uint64_t>(rows.width) * rows.bytesPerPixel;
}

bool mapBitmapSection(PixelLock* lock) {
    lock->bitmap = bitmapHandle(lock->description.handle);
    if (GetObjectA(lock->bitmap, sizeof lock->section, &lock->section) == 0) return false;
    lock->pixels = static_cast<uint8_t*>(lock->section.dsBm.bmBits);
    // The header points into this same lock, so a copied PixelLock would still read the original's
    // section.
    lock->header = &lock->section.dsBmih;
    return true;
}

bool mapPackedBitmap(PixelLock* lock) {
    lock->block = GlobalLock(globalHandle(lock->description.handle));
    if (!lock->block) return false;
    lock->header = static_cast<const BITMAPINFOHEADER*>(lock->block);
    lock->pixels = static_cast<uint8_t*>(lock->block) + kBitmapHeaderSize;
    return true;
}

}  // namespace

bool describePicture(HostHandle picture, PictureDescription* description) {
    *description = PictureDescription{};
    if (!callREALLockPictureDescription(picture, description)) {
        *description = PictureDescription{};
        // The description is cleared again first, so that nothing the failed call filled in is
        // mixed with this answer.
        if (!callLockPictureDescription(picture, description)) return false;
    }
    // Whatever the host was asked to describe is released again, also when it filled nothing.
    if (description->handle == 0) {
        callUnlockPictureDescription(picture);
        return false;
    }
    return true;
}

bool completeLock(HostHandle picture, const PictureDescription& description, PixelLock* lock) {
    std::memset(lock, 0, sizeof *lock);
    lock->picture = picture;
    lock->description = description;
    const bool mapped = description.kind == kBitmapSection ? mapBitmapSection(lock) : mapPackedBitmap(lock);
    if (mapped && usable(*lock)) return true;
    // A mapped but unusable picture needs the full unlock; when mapping itself failed no memory
    // block is held, and only the host's description is released.
    if (mapped) {
        unlockPicture(*lock);
    } else {
        callUnlockPictureDescription(picture);
    }
    return false;
}

bool lockPicture(HostHandle picture, PixelLock* lock) {
    PictureDescription description;
    if (!describePicture(picture, &description)) return false;
    return completeLock(picture, description, lock);
}

void unlockPicture(const PixelLock& lock) {
    // Only a packed bitmap was locked with GlobalLock, so a bitmap section skips this step.
    if (lock.description.kind != kBitmapSection) GlobalUnlock(globalHandle(lock.description.handle));
    callUnlockPictureDescription(lock.picture);
}

RowGeometry rowGeometry(const PixelLock& lock) {
    RowGeometry rows;
    rows.width = lock.description.width;
    rows.height = lock.description.height;
    // The depth is the bitmap header's own, not the description's, so the lock must already be
    // mapped.
    rows.bitsPerPixel = lock.header->biBitCount;
    rows.bytesPerPixel = rows.bitsPerPixel / 8;
    rows.rowStride = rowStrideOf(*lock.header, rows.height);
    return rows;
}

bool lockSource(HostHandle picture, SourceDepths accepted, int32_t minimumSide, PixelLock* lock) {
    if (!lockPicture(picture, lock)) return false;
    const RowGeometry rows = rowGeometry(*lock);
    const bool depthAccepted =
        rows.bitsPerPixel == 32 || (rows.bitsPerPixel == 24 && accepted == SourceDepths::TwentyFourOrThirtyTwo);
    if (depthAccepted && rows.width >= minimumSide && rows.height >= minimumSide) return true;
    unlockPicture(*lock);
    return false;
}

bool createResult(const PixelLock& source, uint32_t depth, PixelLock* result) {
    const int32_t width = source.description.width;
    const int32_t height = source.description.height;
    const HostHandle picture = callNewPicture(width, height, static_cast<int32_t>(depth));
    if (picture == 0 || !lockPicture(picture, result)) return false;
    // The passes write the source's size at the requested depth; anything else would
    // write outside the new picture.
    const RowGeometry rows = rowGeometry(*result);
    if (rows.width == width && rows.height == height && rows.bitsPerPixel == depth) return true;
    unlockPicture(*result);
    return false;
}
