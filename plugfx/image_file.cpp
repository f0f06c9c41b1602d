#include "plugfx/image_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <stb_image.h>
#include <stb_image_write.h>

namespace plugfx {

namespace fs = std::filesystem;

namespace {

enum class Format { Png, Bmp, Jpeg, Unknown };

constexpr int kJpegQuality = 92;
// A host picture keeps its pixels in one block whose size is a signed 32-bit count.
constexpr uint64_t kMaximumPixelBytes = std::numeric_limits<int32_t>::max();

std::string lowerExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Format formatOf(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".png") return Format::Png;
    if (extension == ".bmp") return Format::Bmp;
    if (extension == ".jpg" || extension == ".jpeg") return Format::Jpeg;
    return Format::Unknown;
}

const char* const kNotReadable = "not a PNG, JPEG, BMP or TGA image that can be read";

bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

bool isPng(const std::vector<uint8_t>& bytes) {
    return startsWith(bytes, "\x89PNG\r\n\x1a\n", 8);
}

// The name of a kind of image that stb reads but plugfx does not offer, or null.
const char* unsupportedKind(const std::vector<uint8_t>& bytes) {
    if (startsWith(bytes, "GIF8", 4)) return "GIF";
    if (startsWith(bytes, "8BPS", 4)) return "Photoshop";
    if (startsWith(bytes, "#?RADIANCE", 10) || startsWith(bytes, "#?RGBE", 6)) return "Radiance HDR";
    if (startsWith(bytes, "\x53\x80\xF6\x34", 4)) return "Softimage PIC";
    if (startsWith(bytes, "P5", 2) || startsWith(bytes, "P6", 2)) return "PNM";
    return nullptr;
}

// What went wrong with a file whose header or pixels stb could not read.
std::string unreadableReason(const std::vector<uint8_t>& bytes) {
    const char* stbReason = stbi_failure_reason();
    if (stbReason && std::strcmp(stbReason, "too large") == 0) return "too large: more pixels than can be decoded";
    const std::string detail = stbReason && *stbReason ? std::string(" (") + stbReason + ")" : "";
    if (isPng(bytes)) return "a truncated or damaged PNG file" + detail;
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return "a truncated or damaged JPEG file" + detail;
    if (startsWith(bytes, "BM", 2)) return "a truncated or damaged BMP file" + detail;
    return "not an image file" + detail;
}

// A PNG's size from its IHDR chunk; stb refuses to tell the size of very large ones.
bool pngSize(const std::vector<uint8_t>& bytes, uint64_t* width, uint64_t* height) {
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    auto bigEndian = [&](size_t at) {
        return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 | uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    *width = bigEndian(16);
    *height = bigEndian(20);
    return true;
}

std::string megapixels(uint64_t pixels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(pixels) / 1e6);
    return text;
}

// Refuses, from the header alone, a file that is no image plugfx reads or whose picture
// is larger than allowed.
void checkHeader(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t maximumPixels) {
    if (const char* kind = unsupportedKind(bytes)) {
        throw std::runtime_error(path + ": " + kNotReadable + ": " + kind + " images are not supported");
    }
    uint64_t width = 0, height = 0;
    if (!(isPng(bytes) && pngSize(bytes, &width, &height))) {
        int w = 0, h = 0, channels = 0;
        if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
            throw std::runtime_error(path + ": " + kNotReadable + ": " + unreadableReason(bytes));
        }
        width = static_cast<uint64_t>(w);
        height = static_cast<uint64_t>(h);
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) throw std::runtime_error(path + ": " + kNotReadable + ": its size is " + size);
    if (width * height > maximumPixels) {
        throw std::runtime_error(path + ": too large: " + size + " is " + megapixels(width * height) +
                                 " megapixels, more than the limit of " + megapixels(maximumPixels) +
                                 " (--max-megapixels raises it)");
    }
    if (width * height * 4 > kMaximumPixelBytes) {
        throw std::runtime_error(path + ": too large: " + size + " is more than a picture can hold");
    }
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw std::runtime_error("cannot read " + path + ": " +
                                 (fs::exists(path, error) ? "not a regular file" : "no such file"));
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path + ": read error");
    return bytes;
}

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

std::vector<uint8_t> encode(Format format, const Image& image) {
    const int channels = image.hasAlpha && format != Format::Jpeg ? 4 : 3;
    // The encoders count bytes in an int: the rows, each with a filter byte, must fit.
    const uint64_t rowBytes = static_cast<uint64_t>(image.width) * channels + 1;
    if (rowBytes * static_cast<uint64_t>(image.height) > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("the picture is too large to encode: " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height));
    }
    const std::vector<uint8_t> pixels = packedPixels(image, channels);
    std::vector<uint8_t> bytes;
    int written = 0;
    switch (format) {
        case Format::Png:
            written = stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data(),
                                             image.width * channels);
            break;
        case Format::Bmp:
            written = stbi_write_bmp_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data());
            break;
        case Format::Jpeg:
            written = stbi_write_jpg_to_func(appendBytes, &bytes, image.width, image.height, channels, pixels.data(),
                                             kJpegQuality);
            break;
        case Format::Unknown:
            break;
    }
    if (!written) throw std::runtime_error("cannot encode the image");
    return bytes;
}

std::string randomHex() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

// Opens a file that did not exist before, so that nothing already there (a link
// included) is written through.
int createNewFile(const std::string& path) {
#ifdef _WIN32
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

bool writeAll(int descriptor, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
#ifdef _WIN32
        const int count = _write(descriptor, bytes.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t count = write(descriptor, bytes.data() + done, chunk);
#endif
        if (count <= 0) {
            if (count == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

bool closeFile(int descriptor) {
#ifdef _WIN32
    return _close(descriptor) == 0;
#else
    return close(descriptor) == 0;
#endif
}

}  // namespace

Image::Image(int32_t w, int32_t h, bool alpha)
    : width(w), height(h), hasAlpha(alpha), rgba(static_cast<size_t>(w) * h * 4, 255) {}

Image readImage(const std::string& path, uint64_t maximumPixels) {
    const std::vector<uint8_t> bytes = readFile(path);
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error(path + ": too large: the file holds more than 2 GB");
    }
    checkHeader(path, bytes, maximumPixels);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        &stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        if (reason && std::strcmp(reason, "outofmem") == 0) throw std::bad_alloc();
        throw std::runtime_error(path + ": cannot decode the image: " + unreadableReason(bytes));
    }
    Image image(width, height, channels == 2 || channels == 4);
    std::copy(pixels.get(), pixels.get() + image.rgba.size(), image.rgba.begin());
    return image;
}

bool writableImageName(const std::string& path) {
    return formatOf(path) != Format::Unknown;
}

void writeImage(const std::string& path, const Image& image) {
    const Format format = formatOf(path);
    if (format == Format::Unknown) throw std::runtime_error(path + ": cannot write this kind of file");
    writeFileAtomically(path, encode(format, image));
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary name comes from random digits only, never from the output's name,
    // so that it stays in the output's folder whatever that name holds.
    const fs::path folder = fs::path(path).parent_path();
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt) {
        temporary = (folder / (".plugfx-" + randomHex() + ".tmp")).string();
        descriptor = createNewFile(temporary);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));

    const bool written = writeAll(descriptor, bytes);
    const int writeError = errno;
    const bool closed = closeFile(descriptor);
    const int closeError = errno;
    std::error_code error;
    if (written && closed) fs::rename(temporary, path, error);
    if (!written || !closed || error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        const int failure = !written ? writeError : closeError;
        const std::string reason = error ? error.message()
                                   : failure == ENOSPC ? "the disk is full"
                                                        : std::strerror(failure);
        throw std::runtime_error("cannot write " + path + ": " + reason);
    }
}

}  // namespace plugfx
