// Image files for the tool's tests: made with stb_image_write, read back with stb_image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Pixels of `channels` bytes each (3 RGB or 4 RGBA), row 0 at the top.
struct FileImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // as stored in the file
    std::vector<uint8_t> pixels;

    const uint8_t* pixel(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

void writePng(const std::string& path, const FileImage& image);
void writeJpeg(const std::string& path, const FileImage& image);
void writeTga(const std::string& path, const FileImage& image);
// A grayscale PNG whose header declares side x side pixels while its data holds only the
// first `rows` rows (all black): a small file that would cost a great deal to decode.
void writeOversizedPng(const std::string& path, uint32_t side, int rows);
// An RGB or RGBA PNG of 16 bits a channel, each of the image's bytes as both bytes of its value.
void writePng16(const std::string& path, const FileImage& image);
// The bytes a zlib stream holds, or none when it cannot be decoded.
std::vector<uint8_t> zlibDecoded(const std::string& bytes);
// The file's pixels with the channels it stores; channels 0 when it cannot be read.
FileImage readImageFile(const std::string& path);

}  // namespace testing_support
