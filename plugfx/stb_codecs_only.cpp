// The codecs of the Windows build: stb's, for every format.
#include "plugfx/image_codec.h"

namespace plugfx {

const Codec& codecFor(Format format) {
    return stbCodec(format);
}

}  // namespace plugfx
