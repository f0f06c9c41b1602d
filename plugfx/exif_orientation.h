// The orientation tag of an EXIF block (a TIFF structure), and turning pixels upright by it.
#pragma once

#include <cstdint>
#include <vector>

#include "plugfx/image_file.h"

namespace plugfx {

// The orientation the block's first directory gives, 1 to 8, or 1 where it gives none
// or a value outside those.
int exifOrientation(const std::vector<uint8_t>& exif);

// Sets the block's orientation tag, where it has one, to 1: upright as stored.
void setExifOrientationUpright(std::vector<uint8_t>& exif);

// The image as it is meant to be seen when stored with the orientation (1 to 8): turned
// and mirrored, its width and height exchanged for 5 to 8.
Image orientedImage(const Image& stored, int orientation);

}  // namespace plugfx
