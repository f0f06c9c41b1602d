// PNG on libpng. libpng reports errors by jumping back to the function that set its jump,
// which holds nothing that needs destroying; the library's state is destroyed by its
// owner's destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <png.h>

#include "plugfx/library_codecs.h"
#include "plugfx/png_bands.h"

namespace plugfx {

namespace {

// Serves libpng both as its I/O pointer and as its error pointer, for reading and for writing. The
// message is a fixed array, so recording an error allocates nothing before the jump.
struct PngStream {
    const std::vector<uint8_t>* bytes = nullptr;  // reading: the file and how far it is read
    size_t offset = 0;
    FILE* file = nullptr;  // writing
    const ProgressReport* progress = nullptr;
    uint32_t height = 0;
    int passes = 1;
    char message[200] = "";
};

PngStream& streamOf(png_structp png) {
    return *static_cast<PngStream*>(png_get_io_ptr(png));
}

// Uses the error pointer, which is set on creation, because the I/O pointer is attached only
// later. The text is copied, cut to 199 characters if need be, so that it outlives the jump.
// libpng requires that this handler never return.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp message) {
    auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    std::snprintf(stream->message, sizeof stream->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void ignoreWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep to, size_t count) {
    PngStream& stream = streamOf(png);
    // The offset never passes the size, so the subtraction cannot wrap. With 10 bytes, 8 of them
    // read, a request for 4 finds 2 left and fails; png_error jumps away, so nothing is copied.
    if (stream.bytes->size() - stream.offset < count) png_error(png, "the file ends early");
    std::memcpy(to, stream.bytes->data() + stream.offset, count);
    stream.offset += count;
}

void writeToFile(png_structp png, png_bytep from, size_t count) {
    if (std::fwrite(from, 1, count, streamOf(png).file) != count) png_error(png, "the file cannot be written");
}

void flushFile(png_structp png) {
    std::fflush(streamOf(png).file);
}

// Called after each row of each pass.
void reportRow(png_structp png, png_uint_32 row, int pass) {
    const PngStream& stream = streamOf(png);
    // The height stays 0 until the header is read, and would make the total a zero divisor.
    if (!*stream.progress || stream.height == 0) return;
    const int64_t total = int64_t{stream.height} * stream.passes;
    // Progress is told in thousandths, computed in 64 bits because rows times passes times 1000
    // can exceed 32. With 200 rows and 7 passes, row 100 of pass 3 gives 1000 * 700 / 1400 = 500.
    constexpr int32_t kUnits = 1000;
    (*stream.progress)(static_cast<int32_t>(kUnits * (int64_t{pass} * stream.height + row) / total), kUnits);
}

// Held by the caller of readPng, so the libpng state is freed after a jump as well as after an
// exception. Destroying also copes with pointers still null when creation failed.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The pointers libpng hands out belong to its info structure, so the bytes are copied while the
// reader is alive.
void keepMetadata(png_structp png, png_infop info, ImageMetadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) && profile) {
        metadata.iccProfile.assign(profile, profile + profileSize);
    }
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif) {
        metadata.exif.assign(exif, exif + exifSize);
    }
}

// Every kind of PNG as 8-bit RGBA: palettes expanded, grey made RGB, 16 bits rounded to 8.
void askForRgba8(png_structp png, png_infop info, Image& image) {
    // The file's own format must be noted before png_read_update_info, after which the getters
    // describe the converted rows. A palette file counts as colour, since its type carries the
    // colour bit.
    const int colourType = png_get_color_type(png, info);
    image.fileGrey = !(colourType & PNG_COLOR_MASK_COLOR);
    image.fileBitsPerChannel = png_get_bit_depth(png, info);
    // A tRNS chunk gives transparency without an alpha channel; png_set_expand below turns it into
    // one.
    image.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque byte only where there is no alpha, so each pixel fills the four bytes the
    // image keeps for it.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

// Returns false when libpng jumped, with the reason in stream.message. Failed allocations and
// whatever checkSize throws leave as exceptions instead.
bool readPng(PngReader& reader, PngStream& stream, const DecodeSteps& steps, Image& image) {
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, jumpOnError, ignoreWarning);
    if (!reader.png) throw std::bad_alloc();
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) throw std::bad_alloc();
    // Must precede the calls below that can raise an error, as each of those returns here a second
    // time with a nonzero value.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_read_fn(reader.png, &stream, readFromMemory);
    png_set_read_status_fn(reader.png, reportRow);
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    // Comes before the image is created, so that a size refused by an exception costs no pixel
    // memory.
    steps.checkSize(width, height);
    image = Image(static_cast<int32_t>(width), static_cast<int32_t>(height), false);
    askForRgba8(reader.png, reader.info, image);
    // Gives 7 for an interlaced file and 1 otherwise, and has to be asked before
    // png_read_update_info.
    stream.passes = png_set_interlace_handling(reader.png);
    stream.height = height;
    png_read_update_info(reader.png, reader.info);
    for (int pass = 0; pass < stream.passes; ++pass) {
        // Each pass goes over all rows in the same buffers, because libpng adds the pixels of a
        // pass to those the earlier ones left.
        for (int32_t y = 0; y < image.height; ++y) png_read_row(reader.png, image.pixel(0, y), nullptr);
    }
    // Reads the chunks behind the image data too, so metadata stored there is known when
    // keepMetadata runs.
    png_read_end(reader.png, reader.info);
    keepMetadata(reader.png, reader.info, image.metadata);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// The image data of the fast levels come compressed on several threads; libpng writes the
// chunks around them.
void writeImageData(png_structp png, const std::vector<std::vector<uint8_t>>& pieces) {
    // A PNG chunk holds less than 2^31 bytes. A piece of 2.5 GiB therefore becomes chunks of 1, 1
    // and 0.5 GiB, which readers join again; an empty piece writes none.
    constexpr size_t kLargestChunk = size_t{1} << 30;
    for (const std::vector<uint8_t>& piece : pieces) {
        for (size_t at = 0; at < piece.size(); at += kLargestChunk) {
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), piece.data() + at,
                            std::min(kLargestChunk, piece.size() - at));
        }
    }
    // Written by hand because png_write_end fails when libpng has not compressed any image data
    // itself.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
}

// `imageData` holds the compressed rows where they come compressed already, else is empty.
bool writePng(PngWriter& writer, PngStream& stream, const Image& image, const WriteOptions& options,
              const std::vector<std::vector<uint8_t>>& imageData) {
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream, jumpOnError, ignoreWarning);
    if (!writer.png) throw std::bad_alloc();
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) throw std::bad_alloc();
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &stream, writeToFile, flushFile);
    png_set_write_status_fn(writer.png, reportRow);
    // A profile libpng finds wrong is left out rather than failing the file.
    png_set_benign_errors(writer.png, 1);
    png_set_compression_level(writer.png, options.pngCompression);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 8, image.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    const ImageMetadata& metadata = image.metadata;
    if (!metadata.iccProfile.empty()) {
        png_set_iCCP(writer.png, writer.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.iccProfile.data(),
                     static_cast<png_uint_32>(metadata.iccProfile.size()));
    }
    if (!metadata.exif.empty()) {
        png_set_eXIf_1(writer.png, writer.info, static_cast<png_uint_32>(metadata.exif.size()),
                       const_cast<png_bytep>(metadata.exif.data()));
    }
    png_write_info(writer.png, writer.info);
    if (!imageData.empty()) {
        writeImageData(writer.png, imageData);
        // writeImageData has already closed the file with IEND, so png_write_end must not follow.
        return true;
    }
    // The rows are RGBA; without alpha libpng skips each pixel's fourth byte.
    if (!image.hasAlpha) png_set_filler(writer.png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < image.height; ++y) png_write_row(writer.png, image.pixel(0, y));
    png_write_end(writer.png, writer.info);
    return true;
}

}  // namespace

// Owns all that needs destroying, so that a jump inside readPng skips no destructor. Only libpng's
// errors are reworded here; exceptions from the steps pass through unchanged.
Image decodePng(const std::vector<uint8_t>& bytes, const DecodeSteps& steps) {
    PngReader reader;
    PngStream stream;
    stream.bytes = &bytes;
    stream.progress = &steps.progress;
    Image image;
    if (!readPng(reader, stream, steps, image)) {
        throw std::runtime_error(std::string("a truncated or damaged PNG file (") + stream.message + ")");
    }
    return image;
}

void encodePng(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress) {
    PngWriter writer;
    PngStream stream;
    stream.file = file;
    stream.progress = &progress;
    stream.height = static_cast<uint32_t>(image.height);
    // Levels up to kBandedPngLevels are compressed here in full, before libpng starts, and always
    // give at least the stream's header and checksum. An empty result thus tells writePng to feed
    // the rows to libpng, as at level 6. Only one of the two ways reports progress in a run.
    const std::vector<std::vector<uint8_t>> imageData = options.pngCompression <= kBandedPngLevels
                                                            ? compressImageData(image, options.pngCompression, progress)
                                                            : std::vector<std::vector<uint8_t>>{};
    if (!writePng(writer, stream, image, options, imageData)) {
        throw std::runtime_error(std::string("cannot encode the PNG file (") + stream.message + ")");
    }
}

}  // namespace plugfx
