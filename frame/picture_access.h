// Direct access to a host picture's pixel rows: describing, mapping, creating and
// releasing pictures, and the row geometry every pass walks by.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "win32_standin/windows_services.h"

// Storage kind of a picture held as a bitmap section; every other kind is a packed
// bitmap in a global memory block.
constexpr uint32_t kBitmapSection = 7;

// Filled by the host for one picture.
struct PictureDescription {
    uint32_t kind;
    uint32_t handle;
    int32_t width;
    int32_t height;
    uint32_t depth;
    uint32_t reserved;
};

static_assert(sizeof(PictureDescription) == 24, "the host fills six 32-bit words");

// One locked picture, held by a handler for the length of one call.
struct PixelLock {
    HostHandle picture;
    PictureDescription description;
    uint8_t* pixels;
    void* block;
    const BITMAPINFOHEADER* header;
    HBITMAP bitmap;
    DIBSECTION section;
};

// How to walk a locked picture: pixel (x, y) is at pixels + y * rowStride + x * bytesPerPixel.
struct RowGeometry {
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;
    uint32_t bytesPerPixel;
    uint32_t rowStride;
};

bool describePicture(HostHandle picture, PictureDescription* description);
bool completeLock(HostHandle picture, const PictureDescription& description, PixelLock* lock);
bool lockPicture(HostHandle picture, PixelLock* lock);
void unlockPicture(const PixelLock& lock);

RowGeometry rowGeometry(const PixelLock& lock);

// Which depths a filter accepts as its source.
enum class SourceDepths { TwentyFourOrThirtyTwo, ThirtyTwoOnly };

// Locks a filter's source and checks its depth and that it is at least minimumSide
// pixels wide and high. On failure nothing stays locked.
bool lockSource(HostHandle picture, SourceDepths accepted, int32_t minimumSide, PixelLock* lock);

// Asks the host for a new picture of the source's size at the given depth and locks it.
// On failure nothing of the new picture stays locked; the source is the caller's.
bool createResult(const PixelLock& source, uint32_t depth, PixelLock* result);
