// The Linux build's codecs on the image libraries made for each format; each carries the
// file's ICC profile and EXIF where the format holds them.
#pragma once

#include "plugfx/image_codec.h"

namespace plugfx {

Image decodeJpeg(const std::vector<uint8_t>& bytes, const DecodeSteps& steps);
void encodeJpeg(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress);

Image decodePng(const std::vector<uint8_t>& bytes, const DecodeSteps& steps);
void encodePng(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress);

Image decodeWebp(const std::vector<uint8_t>& bytes, const DecodeSteps& steps);
void encodeWebp(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress);

// TIFF keeps EXIF as tags of its own: the descriptive ones (camera, date, resolution) in
// the image's directory, the others in an EXIF and a GPS directory, as far as libtiff
// knows them. An orientation in a file's EXIF directory counts only where the file has
// no orientation tag of its own.
Image decodeTiff(const std::vector<uint8_t>& bytes, const DecodeSteps& steps);
void encodeTiff(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress);

}  // namespace plugfx
