/*
 * Reads and writes pictures with stb, wholly in memory, behind the Codec entries that stbCodec
 * hands out. Decoding checks the size from the header first, then has stb expand the pixels to
 * RGBA and copies them into an Image. Encoding packs the pixels, collects stb's output in a vector
 * and writes it to the file only once stb has finished. The failure text comes from stb's record
 * of its last error, so it must be read before another stb call can replace it.
 */
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <stb_image.h>
#include <stb_image_write.h>

#include "plugfx/exif_block.h"
#include "plugfx/image_codec.h"

namespace plugfx {

namespace {

bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// What went wrong with a file whose header or pixels stb could not read.
std::string unreadableReason(const std::vector<uint8_t>& bytes) {
    const char* stbReason = stbi_failure_reason();
    // The comparison needs stb's short reason strings, not the longer ones that
    // STBI_FAILURE_USERMSG selects.
    if (stbReason && std::strcmp(stbReason, "too large") == 0) return "too large: more pixels than can be decoded";
    const std::string detail = stbReason && *stbReason ? std::string(" (") + stbReason + ")" : "";
    if (startsWith(bytes, "\x89PNG", 4)) return "a truncated or damaged PNG file" + detail;
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return "a truncated or damaged JPEG file" + detail;
    if (startsWith(bytes, "BM", 2)) return "a truncated or damaged BMP file" + detail;
    // TGA has no signature at its start, so a damaged TGA file ends up here too.
    return "not an image file" + detail;
}

// A PNG's size from its IHDR chunk; stb refuses to tell the size of very large ones.
bool pngSize(const std::vector<uint8_t>& bytes, uint64_t* width, uint64_t* height) {
    // A PNG has 8 signature bytes, a 4-byte chunk length and the chunk name at 12; width and
    // height follow at 16 and 20, so 24 bytes are needed.
    if (!startsWith(bytes, "\x89PNG", 4) || bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    auto bigEndian = [&](size_t at) {
        // Each byte is widened before its shift, so a high top byte cannot reach an int's sign
        // bit. Bytes 00 00 10 00 give 4096.
        return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 | uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    *width = bigEndian(16);
    *height = bigEndian(20);
    return true;
}

// stb may call this many times for one picture, so each piece is appended; `context` is the vector
// passed to the stbi_write call.
void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* first = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

// The image's pixels with `channels` bytes each: RGB, or RGBA for 4.
std::vector<uint8_t> packedPixels(const Image& image, int channels) {
    if (channels == 4) return image.rgba;
    std::vector<uint8_t> packed;
    packed.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0; i < image.rgba.size(); i += 4) packed.insert(packed.end(), &image.rgba[i], &image.rgba[i] + 3);
    return packed;
}

Image stbDecode(const std::vector<uint8_t>& bytes, const DecodeSteps& steps) {
    // stb takes the length as an int, so the cast below relies on this limit.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("too large: the file holds more than 2 GB");
    }
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    uint64_t width = 0, height = 0;
    const bool known = stbi_info_from_memory(bytes.data(), size, &w, &h, &channels);
    // The IHDR size wins even where stb knows one. stb's own failure matters only when the file is
    // not a readable PNG header either.
    if (!pngSize(bytes, &width, &height)) {
        if (!known) throw std::runtime_error(unreadableReason(bytes));
        width = static_cast<uint64_t>(w);
        height = static_cast<uint64_t>(h);
    }
    // The size is checked before stb allocates memory for the pixels.
    steps.checkSize(width, height);
    if (steps.progress) steps.progress(0, 1);
    // The final 4 asks for RGBA whatever the file holds, while `channels` still receives the
    // file's own count.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4),
                                                     &stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        // Running out of memory is kept apart from a damaged file, so callers can tell them apart
        // by exception type.
        if (reason && std::strcmp(reason, "outofmem") == 0) throw std::bad_alloc();
        throw std::runtime_error("cannot decode the image: " + unreadableReason(bytes));
    }
    // stb counts 1 for grey, 2 for grey with alpha, 3 for RGB and 4 for RGBA.
    Image image(w, h, channels == 2 || channels == 4);
    std::memcpy(image.rgba.data(), pixels.get(), image.rgba.size());
    image.fileGrey = channels <= 2;
    // This records the file's depth only; the pixels loaded above are already 8 bits a channel.
    image.fileBitsPerChannel = stbi_is_16_bit_from_memory(bytes.data(), size) ? 16 : 8;
    // Kept for its orientation only: stb's encoders write no metadata.
    image.metadata.exif = jpegExifBlock(bytes);
    if (steps.progress) steps.progress(1, 1);
    return image;
}

void stbEncode(Format format, const Image& image, const WriteOptions& options, FILE* file) {
    // JPEG has no alpha channel, so the alpha bytes are dropped there even when the image has
    // them.
    const int channels = image.hasAlpha && format != Format::Jpeg ? 4 : 3;
    // The encoders count bytes in an int: the rows, each with a filter byte, must fit.
    const uint64_t rowBytes = static_cast<uint64_t>(image.width) * channels + 1;
    // Computed in 64 bits so that the check itself cannot overflow. At 30000x24000 in RGB, 90001 *
    // 24000 is 2160024000, above 2147483647, and is refused.
    if (rowBytes * static_cast<uint64_t>(image.height) > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("the picture is too large to encode: " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height));
    }
    const std::vector<uint8_t> pixels = packedPixels(image, channels);
    std::vector<uint8_t> bytes;
    int written = 0;
    switch (format) {
        case Format::Png:
            // The level is a global of stb's rather than an argument, so it is set before each PNG
            // is encoded.
            stbi_write_png_compression_level = options.pngCompression;
            written = stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data(),
                                             image.width * channels);
            break;
        case Format::Bmp:
            written = stbi_write_bmp_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data());
            break;
        case Format::Jpeg:
            written = stbi_write_jpg_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data(),
                                             options.quality);
            break;
        // `written` stays 0 for a format without an encoder here, which leads to the exception
        // below.
        default: break;
    }
    if (!written) throw std::runtime_error("cannot encode the image");
    writeBytes(file, bytes.data(), bytes.size());
}

// Makes the format part of the function's type, so that a plain function fits the Codec entry. The
// progress report is unnamed because stb's writers offer no progress callback.
template <Format format>
void encodeAs(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport&) {
    stbEncode(format, image, options, file);
}

}  // namespace

// The entries are static, so the returned reference stays valid after the call. A null function
// marks a direction stb does not handle here: WebP and TIFF have neither, TGA can only be decoded.
const Codec& stbCodec(Format format) {
    static const Codec png{"PNG", stbDecode, encodeAs<Format::Png>};
    static const Codec jpeg{"JPEG", stbDecode, encodeAs<Format::Jpeg>};
    static const Codec webp{"WebP", nullptr, nullptr};
    static const Codec tiff{"TIFF", nullptr, nullptr};
    static const Codec bmp{"BMP", stbDecode, encodeAs<Format::Bmp>};
    static const Codec tga{"TGA", stbDecode, nullptr};
    switch (format) {
        case Format::Png: return png;
        case Format::Jpeg: return jpeg;
        case Format::Webp: return webp;
        case Format::Tiff: return tiff;
        case Format::Bmp: return bmp;
        case Format::Tga: return tga;
    }
    // Reached only when `format` holds none of the values listed above.
    return tga;
}

}  // namespace plugfx
