#include "tests/support/image_files.h"

#include <stdexcept>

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

void writeJpeg(const std::string& path, const FileImage& image) {
    if (!stbi_write_jpg(path.c_str(), image.width, image.height, image.channels, image.pixels.data(), 95)) {
        throw std::runtime_error("cannot write " + path);
    }
}

FileImage readImageFile(const std::string& path) {
    FileImage image;
    int stored = 0;
    if (!stbi_info(path.c_str(), &image.width, &image.height, &stored)) return FileImage{};
    stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &stored, stored);
    if (!pixels) return FileImage{};
    image.channels = stored;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * stored);
    stbi_image_free(pixels);
    return image;
}

}  // namespace testing_support
