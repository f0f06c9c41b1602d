/*
 * Writes and reads test images through the stb libraries, whose implementations are compiled here,
 * and assembles the PNG kinds that need a header or depth of their own. For those, `writeRawPng`
 * compresses ready-made rows and wraps them in chunks without checking that they match the header,
 * which is what lets `writeOversizedPng` declare more rows than it stores. Where stb reports a
 * failed write the writers throw, while the readers return an empty result.
 */
#include "tests/support/image_files.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace testing_support {

void writePng(const std::string& path, const FileImage& image) {
    if (!stbi_write_png(path.c_str(), image.width, image.height, image.channels, image.pixels.data(),
                        image.width * image.channels)) {
        throw std::runtime_error("cannot write " + path);
    }
}

namespace {

// Most significant byte first, as PNG stores its numbers: 0x01020304 becomes 01 02 03 04.
void appendBigEndian(std::vector<uint8_t>* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, but the checksum covers the type as well, hence the joined
// copy. An empty chunk such as IEND has length 0 and a checksum of its four letters.
void appendChunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    appendBigEndian(file, static_cast<uint32_t>(data.size()));
    file->insert(file->end(), typed.begin(), typed.end());
    appendBigEndian(file, stbiw__crc32(typed.data(), static_cast<int>(typed.size())));
}

// A PNG file of the header's kind whose image data are the raw rows, each led by its filter byte.
void writeRawPng(const std::string& path, uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                 const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> header;
    appendBigEndian(&header, width);
    appendBigEndian(&header, height);
    // With the two sizes this makes the 13 bytes of IHDR; the zeros are the compression method,
    // the filter method and the interlacing.
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});  // no interlacing
    int compressedSize = 0;
    unsigned char* compressed =
        stbi_zlib_compress(const_cast<uint8_t*>(raw.data()), static_cast<int>(raw.size()), &compressedSize, 8);
    // The compressed block belongs to the caller, so it is copied and then released with stb's own
    // macro.
    const std::vector<uint8_t> data(compressed, compressed + compressedSize);
    STBIW_FREE(compressed);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(&file, "IHDR", header);
    appendChunk(&file, "IDAT", data);
    appendChunk(&file, "IEND", {});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

// With side 1000 and 10 rows, 1001 * 10 = 10010 bytes are compressed, where the full image would
// need 1001000.
void writeOversizedPng(const std::string& path, uint32_t side, int rows) {
    // 8-bit grayscale; each row a filter byte and black pixels.
    writeRawPng(path, side, side, 8, 0, std::vector<uint8_t>(static_cast<size_t>(side + 1) * rows, 0));
}

void writePng16(const std::string& path, const FileImage& image) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < image.height; ++y) {
        // Filter type 0: the row's bytes follow unfiltered.
        raw.push_back(0);
        const uint8_t* row = image.pixel(0, y);
        // A byte 0x80 becomes the value 0x8080, so a reader that reduces to 8 bits by keeping the
        // high byte gets the original back.
        for (int i = 0; i < image.width * image.channels; ++i) raw.insert(raw.end(), {row[i], row[i]});
    }
    // Colour type 6 is RGBA and 2 is RGB, so the image must have 3 or 4 channels.
    writeRawPng(path, image.width, image.height, 16, image.channels == 4 ? 6 : 2, raw);
}

void writeJpeg(const std::string& path, const FileImage& image) {
    // Even at quality 95 JPEG is lossy, so pixels read back are only close to these.
    if (!stbi_write_jpg(path.c_str(), image.width, image.height, image.channels, image.pixels.data(), 95)) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<uint8_t> zlibDecoded(const std::string& bytes) {
    int size = 0;
    char* decoded = stbi_zlib_decode_malloc(bytes.data(), static_cast<int>(bytes.size()), &size);
    if (!decoded) return {};
    std::vector<uint8_t> result(decoded, decoded + size);
    STBI_FREE(decoded);
    return result;
}

void writeTga(const std::string& path, const FileImage& image) {
    if (!stbi_write_tga(path.c_str(), image.width, image.height, image.channels, image.pixels.data())) {
        throw std::runtime_error("cannot write " + path);
    }
}

FileImage readImageFile(const std::string& path) {
    FileImage image;
    int stored = 0;
    // The channel count is asked for first so that the load can request just that many. Failures
    // return a fresh `FileImage`, since `image` may already hold sizes.
    if (!stbi_info(path.c_str(), &image.width, &image.height, &stored)) return FileImage{};
    stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &stored, stored);
    if (!pixels) return FileImage{};
    image.channels = stored;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * stored);
    stbi_image_free(pixels);
    return image;
}

}  // namespace testing_support
