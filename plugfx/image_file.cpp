/*
 * Reads image files into upright 8-bit images and writes images back, leaving the formats
 * themselves to the codecs from codecFor. readImage loads the whole input, tells the format from
 * its first bytes, has the size checked before pixels are decoded, then applies the EXIF
 * orientation. writeImage picks the format from the options or the file's extension and sends the
 * codec's output to standard output or through writeFileAtomically, which renames a finished
 * temporary file into place. Codecs throw a bare reason, and the functions here add the file's
 * name to it.
 */
#include "plugfx/image_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "plugfx/exif_orientation.h"
#include "plugfx/image_codec.h"

namespace plugfx {

namespace fs = std::filesystem;

namespace {

// A host picture keeps its pixels in one block whose size is a signed 32-bit count.
constexpr uint64_t kMaximumPixelBytes = std::numeric_limits<int32_t>::max();

// The order here is the order in which messages list the formats.
constexpr Format kFormats[] = {Format::Png, Format::Jpeg, Format::Webp, Format::Tiff, Format::Bmp, Format::Tga};

struct FormatName {
    Format format;
    const char* name;
};
// The first name of each format is its own, the others are taken as well.
constexpr FormatName kFormatNames[] = {
    {Format::Png, "png"},   {Format::Jpeg, "jpeg"}, {Format::Jpeg, "jpg"}, {Format::Webp, "webp"},
    {Format::Tiff, "tiff"}, {Format::Tiff, "tif"},  {Format::Bmp, "bmp"},
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The length is passed because some marks hold a zero byte, where a string comparison would stop.
// Bytes too short for the mark do not match and are not read past their end.
bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length, size_t at = 0) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

// The format told by a file's first bytes; TGA has no mark of its own and is what is left.
Format formatOfBytes(const std::vector<uint8_t>& bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
    // RIFF is a container for other kinds of data too, so the name at byte 8, after the four size
    // bytes, has to match as well.
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8)) return Format::Webp;
    if (startsWith(bytes, "II*\0", 4) || startsWith(bytes, "MM\0*", 4)) return Format::Tiff;
    if (startsWith(bytes, "BM", 2)) return Format::Bmp;
    return Format::Tga;
}

// The name of a kind of image that plugfx does not read, or null.
const char* unsupportedKind(const std::vector<uint8_t>& bytes) {
    if (startsWith(bytes, "GIF8", 4)) return "GIF";
    if (startsWith(bytes, "8BPS", 4)) return "Photoshop";
    if (startsWith(bytes, "#?RADIANCE", 10) || startsWith(bytes, "#?RGBE", 6)) return "Radiance HDR";
    if (startsWith(bytes, "\x53\x80\xF6\x34", 4)) return "Softimage PIC";
    if (startsWith(bytes, "P5", 2) || startsWith(bytes, "P6", 2)) return "PNM";
    return nullptr;
}

// "PNG, JPEG, BMP or TGA": the formats this build reads.
std::string readableFormats() {
    std::vector<std::string> names;
    for (const Format format : kFormats) {
        if (codecFor(format).decode) names.push_back(codecFor(format).name);
    }
    std::string list;
    // The last name is joined with "or" and those between with commas: two names give "PNG or
    // BMP", three give "PNG, JPEG or BMP". A single name stands alone, since i == 0 is tested
    // first.
    for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// How messages name an input.
std::string inputName(const std::string& path) {
    return path == kStandardStream ? "standard input" : path;
}

std::string notReadable() {
    return "not a " + readableFormats() + " image that can be read";
}

std::string megapixels(uint64_t pixels) {
    char text[32];
    // Four significant digits: 12345678 pixels read as "12.35".
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(pixels) / 1e6);
    return text;
}

// Refuses, from the header's size alone, a picture larger than allowed.
void checkSize(const std::string& path, uint64_t width, uint64_t height, uint64_t maximumPixels) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Zero is refused first, since a product of 0 would pass both limits below.
    if (width == 0 || height == 0) throw std::runtime_error(path + ": " + notReadable() + ": its size is " + size);
    if (width * height > maximumPixels) {
        throw std::runtime_error(path + ": too large: " + size + " is " + megapixels(width * height) +
                                 " megapixels, more than the limit of " + megapixels(maximumPixels) +
                                 " (--max-megapixels raises it)");
    }
    // Holds whatever limit the user sets. At four bytes a pixel 23170x23170 needs 2147395600 bytes
    // and fits, while 23171x23171 needs 2147580964 and is refused.
    if (width * height * 4 > kMaximumPixelBytes) {
        throw std::runtime_error(path + ": too large: " + size + " is more than a picture can hold");
    }
}

void setBinary(FILE* stream) {
#ifdef _WIN32
    // In text mode Windows changes line ends and can take a byte 26 for the end of the input,
    // which would spoil image data.
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

std::vector<uint8_t> readStream(FILE* file, const std::string& path) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    // fread returns 0 at the end of the input and on an error alike; without this test a broken
    // read would pass for a short file.
    if (std::ferror(file)) throw std::runtime_error("cannot read " + path + ": read error");
    return bytes;
}

std::vector<uint8_t> readInput(const std::string& path) {
    if (path == kStandardStream) {
        setBinary(stdin);
        return readStream(stdin, "standard input");
    }
    std::error_code error;
    // Taking an error_code keeps the file system calls from throwing their own exception, so the
    // message is the one built here. A folder is told apart from a path that does not exist.
    if (!fs::is_regular_file(path, error)) {
        throw std::runtime_error("cannot read " + path + ": " +
                                 (fs::exists(path, error) ? "not a regular file" : "no such file"));
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return readStream(file.get(), path);
}

Image decode(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t maximumPixels,
             const ProgressReport& progress) {
    // Asked before formatOfBytes, which would take these files for TGA because it knows no mark of
    // theirs.
    if (const char* kind = unsupportedKind(bytes)) {
        throw std::runtime_error(name + ": " + notReadable() + ": " + kind + " images are not supported");
    }
    const Codec& codec = codecFor(formatOfBytes(bytes));
    if (!codec.decode) {
        throw std::runtime_error(name + ": " + notReadable() + ": this build of plugfx does not read " + codec.name);
    }
    DecodeSteps steps;
    // The lambda refers to this function's parameters, so a decoder must call it during decode and
    // not keep it.
    steps.checkSize = [&](uint64_t width, uint64_t height) { checkSize(name, width, height, maximumPixels); };
    steps.progress = progress;
    try {
        return codec.decode(bytes, steps);
    } catch (const std::runtime_error& error) {
        // What the size check says names the file already.
        if (std::strncmp(error.what(), name.c_str(), name.size()) == 0) throw;
        throw std::runtime_error(name + ": " + notReadable() + ": " + error.what());
    }
}

std::string randomHex() {
    std::random_device device;
    // Two 32-bit values of eight hex digits each, and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

// Opens a file that did not exist before, so that nothing already there (a link
// included) is written through.
FILE* createNewFile(const std::string& path) {
#ifdef _WIN32
    const int descriptor = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
#else
    // O_EXCL makes open fail with EEXIST when the name is taken, which writeFileAtomically reads
    // from errno to try another name.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
#endif
}

std::string writeFailure(int error) {
    return error == ENOSPC ? "the disk is full" : std::strerror(error);
}

Format outputFormat(const std::string& path, const WriteOptions& options) {
    // A format asked for goes before the extension, so a file named .png can be written as JPEG.
    if (options.format) return *options.format;
    if (const auto format = writableFormatOf(path)) return *format;
    throw std::runtime_error(path + ": cannot write this kind of file");
}

}  // namespace

// The cast comes first so that the product is worked out in size_t and not in 32 bits. Filling
// with 255 makes a new image opaque white.
Image::Image(int32_t w, int32_t h, bool alpha)
    : width(w), height(h), hasAlpha(alpha), rgba(static_cast<size_t>(w) * h * 4, 255) {}

Image readImage(const std::string& path, uint64_t maximumPixels, const ProgressReport& progress) {
    Image image = decode(inputName(path), readInput(path), maximumPixels, progress);
    // The tag must be read before the next line sets it to 1. It is reset because the pixels are
    // turned here; a file written with the old tag would be turned a second time by its viewer.
    const int orientation = exifOrientation(image.metadata.exif);
    setExifOrientationUpright(image.metadata.exif);
    if (orientation != 1) image = orientedImage(image, orientation);
    return image;
}

std::string conversionNote(const std::string& path, const Image& image) {
    std::string changes;
    // Grey at 16 bits gets both parts joined by "and"; an 8-bit colour file gets an empty string,
    // meaning there is nothing to tell.
    if (image.fileBitsPerChannel > 8) {
        changes = "its " + std::to_string(image.fileBitsPerChannel) + " bits a channel are rounded to 8";
    }
    if (image.fileGrey) changes += (changes.empty() ? "" : " and ") + std::string("its grey is made colour");
    if (changes.empty()) return "";
    return "note: the filters work on 8-bit colour: " + inputName(path) + ": " + changes;
}

std::optional<Format> writableFormatNamed(const std::string& name) {
    const std::string wanted = lower(name);
    for (const FormatName& entry : kFormatNames) {
        // A known name whose format has no encoder in this build gives nothing, just as an unknown
        // one does. "JPG" and "jpeg" both give Format::Jpeg.
        if (wanted == entry.name && codecFor(entry.format).encode) return entry.format;
    }
    return std::nullopt;
}

std::optional<Format> writableFormatOf(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    // The extension comes with its dot, so fewer than two characters means there is none or just a
    // dot, as in "picture.".
    if (extension.size() < 2) return std::nullopt;
    return writableFormatNamed(extension.substr(1));
}

std::string writableFormatNames() {
    std::string names;
    for (const Format format : kFormats) {
        if (!codecFor(format).encode) continue;
        // Finds the first name of the format, so JPEG is listed once as "jpeg". The entry is used
        // without a test, so a format with an encoder must have a row in kFormatNames.
        const auto entry = std::find_if(std::begin(kFormatNames), std::end(kFormatNames),
                                        [&](const FormatName& e) { return e.format == format; });
        names += (names.empty() ? "" : ", ") + std::string(entry->name);
    }
    return names;
}

std::string writableExtensions() {
    std::string extensions;
    for (const FormatName& entry : kFormatNames) {
        // Lists the other spellings too, unlike writableFormatNames: both .jpeg and .jpg appear.
        if (codecFor(entry.format).encode) extensions += (extensions.empty() ? "." : ", .") + std::string(entry.name);
    }
    return extensions;
}

void writeImage(const std::string& path, const Image& image, const WriteOptions& options,
                const ProgressReport& progress) {
    const Codec& codec = codecFor(outputFormat(path, options));
    if (!codec.encode) throw std::runtime_error(path + ": this build of plugfx does not write " + codec.name);
    const auto encode = [&](FILE* file) { codec.encode(image, options, file, progress); };
    if (path != kStandardStream) {
        writeFileAtomically(path, encode);
        return;
    }
    setBinary(stdout);
    try {
        encode(stdout);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("cannot write standard output: ") + error.what());
    }
    // Output waits in the stream's buffer, so a full disk or a closed pipe may show up only when
    // it is flushed.
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write standard output: " + writeFailure(errno));
}

void writeFileAtomically(const std::string& path, const std::function<void(FILE*)>& write) {
    // The temporary name comes from random digits only, never from the output's name,
    // so that it stays in the output's folder whatever that name holds.
    const fs::path folder = fs::path(path).parent_path();
    std::string temporary;
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        // The same folder as the output, so that the rename stays within one file system. For a
        // bare file name the folder is empty and the file goes into the current directory.
        temporary = (folder / (".plugfx-" + randomHex() + ".tmp")).string();
        file = createNewFile(temporary);
        // Only a name already taken is worth another try; a missing folder or a lack of rights
        // would fail the same way each time.
        if (!file && errno != EEXIST) break;
    }
    if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));

    const auto discard = [&temporary] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };
    try {
        write(file);
    } catch (const std::runtime_error& error) {
        // The file is closed before it is removed, as Windows does not remove a file that is open
        // in this way.
        std::fclose(file);
        discard();
        throw std::runtime_error("cannot write " + path + ": " + error.what());
    } catch (...) {
        std::fclose(file);
        discard();
        throw;
    }
    const bool written = !std::ferror(file) && std::fflush(file) == 0;
    // Saved at once because fclose may change errno. The file is closed even after a failed flush,
    // so that it does not stay open.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    std::error_code error;
    // Until this point an older file at the path is untouched; the rename replaces it in one step,
    // and only after everything was written and closed without an error.
    if (written && closed) fs::rename(temporary, path, error);
    if (!written || !closed || error) {
        discard();
        // Names the step that failed: error is set by the rename alone, and a failed write is
        // reported ahead of a failed close, which may just follow from it.
        throw std::runtime_error("cannot write " + path + ": " +
                                 (error ? error.message() : writeFailure(!written ? writeError : closeError)));
    }
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFileAtomically(path, [&bytes](FILE* file) { writeBytes(file, bytes.data(), bytes.size()); });
}

void writeBytes(FILE* file, const uint8_t* bytes, size_t size) {
    // A short count means failure. Writing no bytes succeeds, as 0 equals the size asked for.
    if (std::fwrite(bytes, 1, size, file) != size) throw std::runtime_error(writeFailure(errno));
}

}  // namespace plugfx
