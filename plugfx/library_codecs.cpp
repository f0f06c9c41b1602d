// The codecs of the Linux build: the image libraries, and stb for BMP and TGA.
#include "plugfx/library_codecs.h"

namespace plugfx {

const Codec& codecFor(Format format) {
    static const Codec png{"PNG", decodePng, encodePng};
    static const Codec jpeg{"JPEG", decodeJpeg, encodeJpeg};
    static const Codec webp{"WebP", decodeWebp, encodeWebp};
    static const Codec tiff{"TIFF", decodeTiff, encodeTiff};
    switch (format) {
        case Format::Png: return png;
        case Format::Jpeg: return jpeg;
        case Format::Webp: return webp;
        case Format::Tiff: return tiff;
        case Format::Bmp:
        case Format::Tga: break;
    }
    return stbCodec(format);
}

}  // namespace plugfx
