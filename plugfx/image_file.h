// Image files: reading and writing them (or standard input and output, named "-"), the
// metadata that goes with the pixels, and replacing a file only once its new content is
// complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plugfx {

enum class Format { Png, Jpeg, Webp, Tiff, Bmp, Tga };

// What a picture file carries besides its pixels, kept for the output.
struct ImageMetadata {
    std::vector<uint8_t> iccProfile;
    // EXIF as a TIFF structure (from its byte-order mark on); its orientation is always 1,
    // since the pixels are made upright when they are read.
    std::vector<uint8_t> exif;
};

// Pixels as R, G, B, A bytes, row 0 at the top; alpha is 255 where the file has none.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;
    ImageMetadata metadata;
    // What the file held before it was made 8-bit colour.
    int fileBitsPerChannel = 8;
    bool fileGrey = false;

    Image() = default;
    Image(int32_t w, int32_t h, bool alpha);
    uint8_t* pixel(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* pixel(int32_t x, int32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// How far a step of reading or writing has come.
using ProgressReport = std::function<void(int32_t done, int32_t total)>;

// The most pixels readImage takes by default: more than any camera's photograph.
constexpr uint64_t kDefaultMaximumPixels = 100'000'000;

// The name that stands for standard input or output.
constexpr const char* kStandardStream = "-";

// Reads a file, or standard input for "-", whatever its format; a photo's EXIF orientation
// is applied. Throws std::runtime_error naming the file and what is wrong with it:
// missing, not an image, of an unsupported kind, truncated or damaged, or more than
// `maximumPixels` pixels (told from its header, before anything is decoded).
Image readImage(const std::string& path, uint64_t maximumPixels = kDefaultMaximumPixels,
                const ProgressReport& progress = {});

// Says what became of a file's pixels that were not 8-bit colour, or "" when nothing did.
std::string conversionNote(const std::string& path, const Image& image);

struct WriteOptions {
    std::optional<Format> format;  // else the output name's extension
    int quality = 92;              // JPEG and WebP, 1 to 100
    int pngCompression = 2;        // zlib's level, 0 to 9: low is fast and still small for photos
};

// The format named by "png", "jpeg" (or "jpg"), "webp", "tiff" (or "tif") or "bmp", in
// any case, if this build writes it.
std::optional<Format> writableFormatNamed(const std::string& name);
// The format of a file name's extension, if this build writes it.
std::optional<Format> writableFormatOf(const std::string& path);
// The formats this build writes, as "png, jpeg, ...", and their extensions.
std::string writableFormatNames();
std::string writableExtensions();

// Encodes in the options' format, else by the name's extension, with alpha only where the
// image has it and the format can hold it, and the metadata where the format holds it.
// A file is replaced as a whole (see writeFileAtomically); "-" is standard output.
void writeImage(const std::string& path, const Image& image, const WriteOptions& options = {},
                const ProgressReport& progress = {});

// Lets `write` fill a new temporary file in the destination's folder and renames it over
// the destination, so that the destination is either left as it was or complete. When
// `write` throws, the temporary file is removed and the exception goes on.
void writeFileAtomically(const std::string& path, const std::function<void(FILE*)>& write);
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace plugfx
