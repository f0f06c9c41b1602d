// WebP on libwebp, the ICC profile and EXIF in the container's chunks.
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "plugfx/library_codecs.h"

namespace plugfx {

namespace {

// Some writers put JPEG's "Exif\0\0" before the TIFF structure in the EXIF chunk.
std::vector<uint8_t> exifWithoutSignature(const WebPData& chunk) {
    // The size is tested first so that memcmp never reads past a short chunk. A 106-byte chunk
    // with the signature yields 100 bytes.
    const size_t skip = chunk.size > 6 && std::memcmp(chunk.bytes, "Exif\0\0", 6) == 0 ? 6 : 0;
    return std::vector<uint8_t>(chunk.bytes + skip, chunk.bytes + chunk.size);
}

// Copies the ICC profile and EXIF out of the container. A file the demuxer rejects just leaves the
// metadata as it was, since the pixels are already decoded by then.
void keepMetadata(const std::vector<uint8_t>& bytes, ImageMetadata& metadata) {
    const WebPData data{bytes.data(), bytes.size()};
    // The demuxer refers to `bytes` without copying them, so the chunks are copied into the
    // metadata while both are alive.
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&data), WebPDemuxDelete);
    if (!demuxer) return;
    WebPChunkIterator chunk;
    // Chunk numbers start at 1: this asks for the first one of that name. The iterator needs
    // releasing only when a chunk was found.
    if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
        metadata.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) {
        metadata.exif = exifWithoutSignature(chunk.chunk);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// libwebp calls this during encoding; `user_data` is the report that encodeWebp stored in the
// picture. Returning 0 would abort the encoding, so it returns 1 even when no report is set.
int reportProgress(int percent, const WebPPicture* picture) {
    const auto* progress = static_cast<const ProgressReport*>(picture->user_data);
    if (*progress) (*progress)(percent, 100);
    return 1;
}

// Words the error code for the user; encodeWebp puts the text in brackets after its own message.
const char* encodingFailure(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "not enough memory";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP holds at most 16383 pixels a side";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the picture is too large for WebP at this quality";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than WebP allows";
        default: return "the encoder failed";
    }
}

// Ties both libwebp structures to a scope, so they are released when encodeWebp throws as well.
// The writer owns the encoded bytes, which must be written out before this object goes.
struct PictureAndWriter {
    WebPPicture picture;
    WebPMemoryWriter writer;
    PictureAndWriter() {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~PictureAndWriter() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

// The encoded picture in a container with the metadata's chunks.
void writeWithMetadata(const WebPData& encoded, const ImageMetadata& metadata, FILE* file) {
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxNew(), WebPMuxDelete);
    if (!mux) throw std::bad_alloc();
    const WebPData icc{metadata.iccProfile.data(), metadata.iccProfile.size()};
    const WebPData exif{metadata.exif.data(), metadata.exif.size()};
    WebPData assembled{nullptr, 0};
    // The 0 arguments tell the mux not to copy, so the picture, profile and EXIF must stay alive
    // until it is assembled. Empty metadata adds no chunk, and the first failure stops the chain.
    const bool done = WebPMuxSetImage(mux.get(), &encoded, 0) == WEBP_MUX_OK &&
                      (!icc.size || WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) == WEBP_MUX_OK) &&
                      (!exif.size || WebPMuxSetChunk(mux.get(), "EXIF", &exif, 0) == WEBP_MUX_OK) &&
                      WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    // Takes charge of the assembled bytes before the check, so they are freed on either path.
    // WebPDataClear frees the contents, not the local struct itself.
    std::unique_ptr<WebPData, void (*)(WebPData*)> owned(&assembled, WebPDataClear);
    if (!done) throw std::runtime_error("cannot encode the WebP file (its metadata does not fit)");
    writeBytes(file, assembled.bytes, assembled.size);
}

}  // namespace

// Reads the header first, so that animations and sizes that checkSize refuses are turned away
// before the pixel buffer is allocated. Metadata is read last, from the same bytes.
Image decodeWebp(const std::vector<uint8_t>& bytes, const DecodeSteps& steps) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        throw std::runtime_error("a truncated or damaged WebP file");
    }
    if (features.has_animation) throw std::runtime_error("an animated WebP file, which plugfx does not read");
    steps.checkSize(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height));
    if (steps.progress) steps.progress(0, 1);
    Image image(features.width, features.height, features.has_alpha != 0);
    // The row stride is width * 4 bytes, and libwebp fails rather than write beyond the buffer
    // size given.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.rgba.data(), image.rgba.size(), image.width * 4)) {
        throw std::runtime_error("a truncated or damaged WebP file");
    }
    keepMetadata(bytes, image.metadata);
    if (steps.progress) steps.progress(1, 1);
    return image;
}

// Encodes into memory first; the file is touched only after libwebp succeeds, and gets either the
// bare encoding or a container with metadata.
void encodeWebp(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress) {
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, static_cast<float>(options.quality))) {
        throw std::runtime_error("cannot encode the WebP file (libwebp's version does not match)");
    }
    PictureAndWriter output;
    WebPPicture& picture = output.picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite expects its WebPMemoryWriter in `custom_ptr`, so these two are set together.
    picture.custom_ptr = &output.writer;
    picture.progress_hook = reportProgress;
    // `user_data` is a plain void pointer, so const is cast away; reportProgress restores it and
    // only calls the report.
    picture.user_data = const_cast<ProgressReport*>(&progress);
    // The RGBX import ignores the fourth byte, so an image without alpha is encoded as opaque
    // whatever that byte holds.
    const bool imported = image.hasAlpha ? WebPPictureImportRGBA(&picture, image.rgba.data(), image.width * 4)
                                         : WebPPictureImportRGBX(&picture, image.rgba.data(), image.width * 4);
    // A failed import skips the encoder; `error_code` is read for both cases.
    if (!imported || !WebPEncode(&config, &picture)) {
        throw std::runtime_error(std::string("cannot encode the WebP file (") + encodingFailure(picture.error_code) +
                                 ")");
    }
    // Only a view of the writer's memory, valid while `output` lives.
    const WebPData encoded{output.writer.mem, output.writer.size};
    if (image.metadata.iccProfile.empty() && image.metadata.exif.empty()) {
        writeBytes(file, encoded.bytes, encoded.size);
    } else {
        writeWithMetadata(encoded, image.metadata, file);
    }
}

}  // namespace plugfx
