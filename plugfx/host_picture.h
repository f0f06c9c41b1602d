// Moving images into stand-in host pictures and back.
#pragma once

#include <cstdint>
#include <vector>

#include "plugfx/image_file.h"
#include "standin_host/standin_host.h"

namespace plugfx {

// A new host picture of the image's size holding its pixels as B, G, R and, at 32 bits,
// the alpha as the fourth byte.
standin::Handle makeHostPicture(const Image& image, uint32_t depth, standin::Storage storage);

// The picture's pixels; with `keepAlpha`, a 32-bit picture's fourth byte becomes the alpha.
Image imageFromPicture(standin::Handle picture, bool keepAlpha);

// The image's alpha, one byte a pixel, or nothing for an image without alpha.
std::vector<uint8_t> alphaOf(const Image& image);

// Fills every pixel with opaque white and, at 32 bits, the fourth byte with the source's
// alpha (one byte a pixel, empty for an opaque source) where the picture has the source's
// size: what the tool's host gives a new picture.
void fillNewPicture(standin::Handle picture, int32_t sourceWidth, int32_t sourceHeight,
                    const std::vector<uint8_t>& sourceAlpha);

}  // namespace plugfx
