// The mask blend: a black mask pixel lets the filter's effect through, a white one
// keeps the source, grey levels mix the two channel by channel.
#pragma once

#include <cstdint>

#include "frame/picture_access.h"
#include "frame/progress.h"

// Blends one filtered result pixel back towards its source pixel. Once any of the
// three mask bytes is non-zero every channel is blended, also one whose own mask
// byte is 0; the fourth byte is never touched.
inline void blendMaskedPixel(const uint8_t* mask, const uint8_t* source, uint8_t* result) {
    if ((mask[0] | mask[1] | mask[2]) == 0) return;
    for (int channel = 2; channel >= 0; --channel) {
        const unsigned m = mask[channel];
        result[channel] = static_cast<uint8_t>((source[channel] * m + (255 - m) * result[channel]) >> 8);
    }
}

// A mask must cover the source and be described as 24 or 32 bits deep.
bool maskSuitable(const PictureDescription& mask, int32_t width, int32_t height);

// Describes a mask and keeps the description only if the mask is suitable for a
// source of the given size; otherwise it is released again.
bool describeSuitableMask(HostHandle mask, int32_t width, int32_t height, PictureDescription* description);

// Maps the pixels of a described mask. On failure the description has been released.
bool lockMask(HostHandle mask, const PictureDescription& description, PixelLock* lock);

// describeSuitableMask, then lockMask.
bool openMask(HostHandle mask, int32_t width, int32_t height, PixelLock* lock);

// Blends a whole filtered picture with its source under the mask, reporting
// (progressBase + y, total) after every 20th row, and unlocks the mask at its end.
void maskBlendPass(HostHandle mask, const PictureDescription& maskDescription, const uint8_t* source,
                   uint32_t sourceStride, uint8_t* result, uint32_t resultStride, int32_t width, int32_t height,
                   uint32_t bytesPerPixel, const Progress& progress, int32_t progressBase, int32_t total);
