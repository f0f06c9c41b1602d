// JPEG on libjpeg-turbo. libjpeg reports errors through a function that must not return:
// it jumps back to the one function that set the jump, which holds nothing that needs
// destroying; the library's state is destroyed by its owner's destructor.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

#include "plugfx/library_codecs.h"

namespace plugfx {

namespace {

constexpr char kExifSignature[] = "Exif\0";  // with the string's own zero, six bytes
constexpr size_t kExifSignatureSize = 6;
// A JPEG marker segment gives its length in 16 bits, and that length counts its own two bytes, so
// the payload can be at most 0xFFFF - 2 = 65533 bytes; writeMetadata subtracts the two.
constexpr unsigned kMarkerLimit = 0xFFFF;

// The manager must stay the first member: libjpeg hands back only a pointer to it, and jumpOnError
// casts that pointer to the whole struct to reach the jump and the message.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Writes the message into the codec's own JpegError first, since that object outlives the jump,
// and then lands in the setjmp of decompress or compress, which returns false.
[[noreturn]] void jumpOnError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings (a few bytes of junk, a premature end of a progressive file's data) leave the
// picture usable; only errors stop.
void ignoreMessage(j_common_ptr, int) {}

// As in JpegError, the manager comes first so that reportProgress can cast back from it. The
// report is held by pointer and must outlive the coding call.
struct JpegProgress {
    jpeg_progress_mgr manager;
    const ProgressReport* report;
};

// libjpeg counts passes over the picture and units within each pass.
void reportProgress(j_common_ptr info) {
    const auto* progress = reinterpret_cast<const JpegProgress*>(info->progress);
    const jpeg_progress_mgr& counts = progress->manager;
    if (!*progress->report || counts.total_passes <= 0 || counts.pass_limit <= 0) return;
    constexpr int32_t kUnitsPerPass = 1000;
    // Scales the position in a pass to thousandths, so passes of different lengths add up: with
    // one of two passes completed and the counter at 300 of 600, this is 500 and the report says
    // 1500 of 2000.
    const auto withinPass = static_cast<int32_t>(kUnitsPerPass * counts.pass_counter / counts.pass_limit);
    (*progress->report)(counts.completed_passes * kUnitsPerPass + withinPass, counts.total_passes * kUnitsPerPass);
}

// Has to run before the library's create call, which can already fail and needs an error handler.
// The progress manager is only filled here; the caller attaches it after the create call.
void setUpErrorsAndProgress(j_common_ptr info, JpegError& error, JpegProgress& progress, const ProgressReport& report) {
    info->err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnError;
    error.manager.emit_message = ignoreMessage;
    progress.manager.progress_monitor = reportProgress;
    progress.report = &report;
}

// The info starts zeroed, so destroying it is harmless even if creation never got far. It holds
// pointers into its sibling members, so an object in use must not be copied or moved.
struct Decompressor {
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegProgress progress{};
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Copies the markers that decompress asked libjpeg to save. It must run after the header is read
// and before jpeg_finish_decompress, which releases the marker list.
void keepMetadata(jpeg_decompress_struct& info, ImageMetadata& metadata) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        // APP1 is also used for other data, such as XMP, so the signature decides. The length test
        // comes first, keeping memcmp within the marker and the stored EXIF non-empty; the first
        // match wins.
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > kExifSignatureSize &&
            std::memcmp(marker->data, kExifSignature, kExifSignatureSize) == 0 && metadata.exif.empty()) {
            metadata.exif.assign(marker->data + kExifSignatureSize, marker->data + marker->data_length);
        }
    }
    JOCTET* profile = nullptr;
    unsigned int profileSize = 0;
    // Joins a profile that was split over several APP2 markers. The library allocates the result
    // with malloc, so it is copied and then released with free.
    if (jpeg_read_icc_profile(&info, &profile, &profileSize)) {
        metadata.iccProfile.assign(profile, profile + profileSize);
        std::free(profile);
    }
}

// False with the library's message in the decompressor when the file cannot be decoded.
bool decompress(Decompressor& jpeg, const std::vector<uint8_t>& bytes, const DecodeSteps& steps, Image& image) {
    jpeg_decompress_struct& info = jpeg.info;
    setUpErrorsAndProgress(reinterpret_cast<j_common_ptr>(&info), jpeg.error, jpeg.progress, steps.progress);
    // The jump target must exist before the first library call that can fail. The function returns
    // false here after a jump, while the image and the library state stay with the caller.
    if (setjmp(jpeg.error.jump)) return false;
    jpeg_create_decompress(&info);
    // Set after creation because jpeg_create_decompress clears the struct, keeping only the error
    // manager and the client data.
    info.progress = &jpeg.progress.manager;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Markers are dropped unless they are asked for before the header is read: APP1 for EXIF, APP2
    // for the ICC profile.
    jpeg_save_markers(&info, JPEG_APP0 + 1, kMarkerLimit);
    jpeg_save_markers(&info, JPEG_APP0 + 2, kMarkerLimit);
    jpeg_read_header(&info, TRUE);
    // The header gives the size, so a picture that is too large is refused before its pixels are
    // allocated.
    steps.checkSize(info.image_width, info.image_height);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // Set after jpeg_read_header, which would overwrite it with a default, and before decoding
    // starts. libjpeg-turbo then expands grey too and fills the fourth byte with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image = Image(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), false);
    image.fileGrey = grey;
    keepMetadata(info, image.metadata);
    // Each call decodes one row straight into the image and advances output_scanline itself.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixel(0, static_cast<int32_t>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

struct Compressor {
    jpeg_compress_struct info{};
    JpegError error{};
    JpegProgress progress{};
    ~Compressor() { jpeg_destroy_compress(&info); }
};

// Runs between jpeg_start_compress and the first row, the only place where libjpeg accepts extra
// markers. EXIF has to fit one marker, so more than 65527 bytes (65533 less the signature) are
// left out; an ICC profile is split by the library.
void writeMetadata(jpeg_compress_struct& info, const ImageMetadata& metadata) {
    if (!metadata.exif.empty() && metadata.exif.size() + kExifSignatureSize <= kMarkerLimit - 2) {
        jpeg_write_m_header(&info, JPEG_APP0 + 1, static_cast<unsigned>(metadata.exif.size() + kExifSignatureSize));
        for (size_t i = 0; i < kExifSignatureSize; ++i) jpeg_write_m_byte(&info, kExifSignature[i]);
        for (const uint8_t byte : metadata.exif) jpeg_write_m_byte(&info, byte);
    }
    if (!metadata.iccProfile.empty()) {
        jpeg_write_icc_profile(&info, metadata.iccProfile.data(), static_cast<unsigned>(metadata.iccProfile.size()));
    }
}

// Mirrors decompress: it returns false after a library error, with the message in the compressor.
// The file stays open and belongs to the caller.
bool compress(Compressor& jpeg, const Image& image, const WriteOptions& options, FILE* file,
              const ProgressReport& progress) {
    jpeg_compress_struct& info = jpeg.info;
    setUpErrorsAndProgress(reinterpret_cast<j_common_ptr>(&info), jpeg.error, jpeg.progress, progress);
    if (setjmp(jpeg.error.jump)) return false;
    jpeg_create_compress(&info);
    info.progress = &jpeg.progress.manager;
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    // The fourth byte of each pixel is skipped: JPEG holds no alpha.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    // The defaults depend on the input colour space, so that is set first; they also reset the
    // quality, so the quality is set after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    writeMetadata(info, image.metadata);
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<uint8_t*>(image.pixel(0, static_cast<int32_t>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

// Keeps the objects with destructors out of the function that is jumped into, and turns its false
// into an exception. The library state is released on either way out.
Image decodeJpeg(const std::vector<uint8_t>& bytes, const DecodeSteps& steps) {
    Decompressor jpeg;
    Image image;
    if (!decompress(jpeg, bytes, steps, image)) {
        throw std::runtime_error(
            std::string("a truncated or damaged JPEG file, or a kind of JPEG that cannot be read (") +
            jpeg.error.message + ")");
    }
    return image;
}

void encodeJpeg(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress) {
    Compressor jpeg;
    if (!compress(jpeg, image, options, file, progress)) {
        throw std::runtime_error(std::string("cannot encode the JPEG file (") + jpeg.error.message + ")");
    }
}

}  // namespace plugfx
