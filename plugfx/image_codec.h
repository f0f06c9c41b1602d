// The codecs behind image_file: one per format, chosen when the tool is built. The Linux
// build uses the image libraries (libjpeg-turbo, libpng, libwebp, libtiff) and stb for BMP
// and TGA; the Windows build, for which Debian has no builds of those libraries, uses stb
// for everything it offers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "plugfx/image_file.h"

namespace plugfx {

struct DecodeSteps {
    // Called with the picture's size once the header is read, before any pixel is
    // decoded; throws when the picture is too large.
    std::function<void(uint64_t width, uint64_t height)> checkSize;
    ProgressReport progress;
};

// A decoder returns the pixels as the file stores them (before any EXIF orientation) and
// the file's metadata as found; it throws std::runtime_error with a reason, without the
// file's name.
using Decoder = Image (*)(const std::vector<uint8_t>& bytes, const DecodeSteps& steps);
// An encoder writes the whole file to `file`; it throws std::runtime_error with a reason.
using Encoder = void (*)(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress);

struct Codec {
    const char* name;
    Decoder decode;  // null where this build does not read the format
    Encoder encode;  // null where this build does not write it
};

// The codec this build has for the format; its functions are null where it has none.
const Codec& codecFor(Format format);

// stb's codec for the format, in both builds: it reads PNG, JPEG, BMP and TGA and writes
// PNG, JPEG and BMP, without their metadata; of a JPEG's it keeps the EXIF, which tells
// how the picture is turned.
const Codec& stbCodec(Format format);

// Writes the bytes to the file, throwing when that fails.
void writeBytes(FILE* file, const uint8_t* bytes, size_t size);

}  // namespace plugfx
