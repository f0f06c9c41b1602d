// The demo's built-in pictures: a test picture with smooth areas, hard edges and a face
// with red eyes, and masks for it.
#pragma once

#include "plugfx/image_file.h"

namespace plugfx {

Image demoPicture();
// Black (let through) over the red eyes, white elsewhere.
Image redEyeMask();
// Black at the left edge running to white at the right.
Image leftToRightMask();
// The eyes of `before` above those of `after`, three times enlarged.
Image eyesCloseUp(const Image& before, const Image& after);

}  // namespace plugfx
