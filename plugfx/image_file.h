// Image files: reading PNG, JPEG, BMP and TGA, writing PNG, BMP and JPEG, and replacing a
// file only once its new content is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plugfx {

// Pixels as R, G, B, A bytes, row 0 first as in the file; alpha is 255 where the file
// has none.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;

    Image() = default;
    Image(int32_t w, int32_t h, bool alpha);
    uint8_t* pixel(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* pixel(int32_t x, int32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The most pixels readImage takes by default: more than any camera's photograph.
constexpr uint64_t kDefaultMaximumPixels = 100'000'000;

// Throws std::runtime_error naming the file and what is wrong with it: missing, not an
// image, of an unsupported kind, truncated or damaged, or more than `maximumPixels`
// pixels (told from its header, before anything is decoded).
Image readImage(const std::string& path, uint64_t maximumPixels = kDefaultMaximumPixels);

// True for the extensions writeImage knows: .png, .bmp, .jpg and .jpeg, in any case.
bool writableImageName(const std::string& path);
// Encodes by the file name's extension, with alpha only where the image has it and the
// format can hold it, and replaces the file as a whole (see writeFileAtomically).
void writeImage(const std::string& path, const Image& image);

// Writes the bytes to a new temporary file in the destination's folder and renames it over
// the destination, so that the destination is either left as it was or complete.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace plugfx
