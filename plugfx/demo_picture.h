// The demo's built-in pictures: a test picture with smooth areas, hard edges and a face
// with red eyes, and masks for it.
#pragma once

#include <cstdint>
#include <vector>

#include "plugfx/image_file.h"

namespace plugfx {

Image demoPicture();
// Black (let through) over the red eyes, white elsewhere.
Image redEyeMask();
// Black at the left edge running to white at the right.
Image leftToRightMask();
// A part of the built-in picture, for a close-up; `zoom` times enlarged.
struct CropRegion {
    int32_t left, top, width, height, zoom;
};
// The eyes; a grassy hill against the sky beside the mouth.
constexpr CropRegion kEyesRegion{150, 92, 100, 32, 3};
constexpr CropRegion kHillRegion{100, 150, 100, 20, 3};

// The region of each picture, enlarged, one under the other.
Image enlargedCrops(const std::vector<const Image*>& pictures, const CropRegion& region);

}  // namespace plugfx
