// TIFF on libtiff, read and written in memory: a TIFF file is written with seeks, which
// standard output may not allow.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <tiffio.h>

#include "plugfx/exif_orientation.h"
#include "plugfx/library_codecs.h"

namespace plugfx {

namespace {

// A TIFF file in memory, for reading or writing.
struct TiffStream {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>* input = nullptr;  // the file read, else `bytes`
    uint64_t offset = 0;

    const std::vector<uint8_t>& data() const { return input ? *input : bytes; }
};

TiffStream& streamOf(thandle_t handle) {
    return *static_cast<TiffStream*>(handle);
}

tmsize_t readStream(thandle_t handle, void* to, tmsize_t size) {
    TiffStream& stream = streamOf(handle);
    const uint64_t available = stream.data().size() - std::min<uint64_t>(stream.offset, stream.data().size());
    const auto count = static_cast<size_t>(std::min<uint64_t>(available, static_cast<uint64_t>(size)));
    std::memcpy(to, stream.data().data() + stream.offset, count);
    stream.offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeStream(thandle_t handle, void* from, tmsize_t size) {
    TiffStream& stream = streamOf(handle);
    if (stream.input) return 0;
    const auto count = static_cast<size_t>(size);
    if (stream.bytes.size() < stream.offset + count) stream.bytes.resize(stream.offset + count);
    std::memcpy(stream.bytes.data() + stream.offset, from, count);
    stream.offset += count;
    return size;
}

toff_t seekStream(thandle_t handle, toff_t offset, int whence) {
    TiffStream& stream = streamOf(handle);
    const uint64_t base = whence == SEEK_CUR ? stream.offset : whence == SEEK_END ? stream.data().size() : 0;
    stream.offset = base + offset;
    return stream.offset;
}

int closeStream(thandle_t) {
    return 0;
}

toff_t streamSize(thandle_t handle) {
    return streamOf(handle).data().size();
}

// libtiff's messages go nowhere: a failure is reported once, by what it makes of the file.
void quietHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffFile openStream(TiffStream& stream, const char* mode) {
    quietHandlers();
    return TiffFile(TIFFClientOpen("plugfx", mode, &stream, readStream, writeStream, seekStream, closeStream,
                                   streamSize, nullptr, nullptr),
                    TIFFClose);
}

bool hasAlphaSample(TIFF* tiff) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds)) return false;
    return std::any_of(kinds, kinds + count,
                       [](uint16_t kind) { return kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA; });
}

// 8-bit RGB in strips, with or without an alpha of its own: read row by row as stored.
bool readableAsStored(TIFF* tiff, uint16_t bitsPerSample, uint16_t samplesPerPixel, uint16_t photometric) {
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool plainAlpha = extraCount == 1 && extraKinds[0] == EXTRASAMPLE_UNASSALPHA;
    return !TIFFIsTiled(tiff) && bitsPerSample == 8 && planar == PLANARCONFIG_CONTIG &&
           photometric == PHOTOMETRIC_RGB &&
           ((samplesPerPixel == 3 && extraCount == 0) || (samplesPerPixel == 4 && plainAlpha));
}

bool readStoredRows(TIFF* tiff, Image& image, uint16_t samplesPerPixel, const ProgressReport& progress) {
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    if (row.size() < static_cast<size_t>(image.width) * samplesPerPixel) return false;
    for (int32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
        uint8_t* to = image.pixel(0, y);
        for (int32_t x = 0; x < image.width; ++x) {
            std::copy_n(&row[static_cast<size_t>(x) * samplesPerPixel], samplesPerPixel, to + x * 4);
        }
        if (progress) progress(y + 1, image.height);
    }
    return true;
}

// libtiff's general reader hands colours out multiplied by their alpha.
void undoPremultipliedAlpha(Image& image) {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const unsigned alpha = image.rgba[i + 3];
        if (alpha == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            image.rgba[i + c] =
                alpha ? static_cast<uint8_t>(std::min(255u, (image.rgba[i + c] * 255u + alpha / 2) / alpha)) : 0;
        }
    }
}

// Each row of RGBA pixels as TIFF takes them: with their alpha, or without.
void writeRows(TIFF* tiff, const Image& image, const ProgressReport& progress) {
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* pixels = image.pixel(0, y);
        if (image.hasAlpha) {
            std::copy(pixels, pixels + row.size(), row.begin());
        } else {
            for (int32_t x = 0; x < image.width; ++x) std::copy(pixels + x * 4, pixels + x * 4 + 3, &row[x * 3]);
        }
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            throw std::runtime_error("cannot encode the TIFF file");
        }
        if (progress) progress(y + 1, image.height);
    }
}

}  // namespace

Image decodeTiff(const std::vector<uint8_t>& bytes, const DecodeSteps& steps) {
    TiffStream stream;
    stream.input = &bytes;
    const TiffFile tiff = openStream(stream, "rm");
    if (!tiff) throw std::runtime_error("a truncated or damaged TIFF file");
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 8, samplesPerPixel = 1, photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    steps.checkSize(width, height);
    if (steps.progress) steps.progress(0, 1);
    Image image(static_cast<int32_t>(width), static_cast<int32_t>(height), hasAlphaSample(tiff.get()));
    image.fileBitsPerChannel = bitsPerSample;
    image.fileGrey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (readableAsStored(tiff.get(), bitsPerSample, samplesPerPixel, photometric)) {
        if (!readStoredRows(tiff.get(), image, samplesPerPixel, steps.progress)) {
            throw std::runtime_error("a truncated or damaged TIFF file");
        }
    } else {
        // libtiff fills 32-bit words whose bytes, on this little-endian machine, are R, G,
        // B, A. Asked for the file's own orientation, it leaves the rows as stored.
        if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(image.rgba.data()),
                                       orientation, 0)) {
            throw std::runtime_error("a truncated or damaged TIFF file, or a kind of TIFF that cannot be read");
        }
        if (image.hasAlpha) undoPremultipliedAlpha(image);
    }
    if (orientation >= 2 && orientation <= 8) image = orientedImage(image, orientation);
    uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile) {
        const auto* first = static_cast<const uint8_t*>(profile);
        image.metadata.iccProfile.assign(first, first + profileSize);
    }
    if (steps.progress) steps.progress(1, 1);
    return image;
}

void encodeTiff(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress) {
    TiffStream stream;
    {
        const TiffFile tiff = openStream(stream, "w");
        if (!tiff) throw std::runtime_error("cannot encode the TIFF file");
        TIFF* t = tiff.get();
        const uint16_t channels = image.hasAlpha ? 4 : 3;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, std::max(1, options.pngCompression));
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        if (image.hasAlpha) {
            const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
        }
        if (!image.metadata.iccProfile.empty()) {
            TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.metadata.iccProfile.size()),
                         image.metadata.iccProfile.data());
        }
        writeRows(t, image, progress);
        if (!TIFFFlush(t)) throw std::runtime_error("cannot encode the TIFF file");
    }
    writeBytes(file, stream.bytes.data(), stream.bytes.size());
}

}  // namespace plugfx
