// Moving images into stand-in host pictures and back.
#pragma once

#include <cstdint>

#include "plugfx/image_file.h"
#include "standin_host/standin_host.h"

namespace plugfx {

// A new host picture of the image's size holding its pixels as B, G, R and, at 32 bits,
// the alpha as the fourth byte.
standin::Handle makeHostPicture(const Image& image, uint32_t depth, standin::Storage storage);

// The picture's pixels; a 32-bit picture's fourth byte becomes the alpha.
Image imageFromPicture(standin::Handle picture);

// Fills every pixel with opaque white and, at 32 bits, the fourth byte with the image's
// alpha where the picture has the image's size: what the tool's host gives a new picture.
void fillNewPicture(standin::Handle picture, const Image& image);

}  // namespace plugfx
