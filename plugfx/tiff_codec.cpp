// TIFF on libtiff, read and written in memory: a TIFF file is written with seeks, which
// standard output may not allow.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <tiffio.h>

#include "plugfx/exif_block.h"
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

// The tags that describe the photo rather than the file's layout, which EXIF keeps in its
// image directory and TIFF in its own: the camera, the date, the resolution and who made it.
constexpr uint16_t kDescriptiveTags[] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,    TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION,
    TIFFTAG_RESOLUTIONUNIT,   TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST,      TIFFTAG_COPYRIGHT,
};

bool isDescriptive(const ExifEntry& entry) {
    return std::find(std::begin(kDescriptiveTags), std::end(kDescriptiveTags), entry.tag) != std::end(kDescriptiveTags);
}

// The file's EXIF: its descriptive tags and its EXIF and GPS directories. An orientation
// in its EXIF directory goes to the image directory, where EXIF keeps it and readers look
// for it, but only when the file has no orientation tag of its own: image tools take
// that one first.
std::vector<uint8_t> exifOfFile(const std::vector<uint8_t>& bytes, bool ownOrientation) {
    ExifDirectories file = readExifDirectories(bytes);
    ExifDirectories exif;
    std::copy_if(file.image.begin(), file.image.end(), std::back_inserter(exif.image), isDescriptive);
    for (ExifEntry& entry : file.exif) {
        if (entry.tag != kOrientationTag) {
            exif.exif.push_back(std::move(entry));
        } else if (!ownOrientation) {
            exif.image.push_back(std::move(entry));
        }
    }
    exif.gps = std::move(file.gps);
    return exifBlock(exif);
}

// The entry's values as libtiff takes an array of them: as many bytes each as it stores,
// a rational as a float or double.
std::vector<uint8_t> fieldValues(const ExifEntry& entry, int storedSize) {
    const bool real = entry.type == kExifRational || entry.type == kExifSRational || entry.type == kExifFloat ||
                      entry.type == kExifDouble;
    std::vector<uint8_t> values(static_cast<size_t>(entry.count) * static_cast<size_t>(storedSize));
    for (uint32_t i = 0; i < entry.count; ++i) {
        uint8_t* to = &values[static_cast<size_t>(i) * static_cast<size_t>(storedSize)];
        const double number = entry.number(i);
        if (real && storedSize == 4) {
            const auto single = static_cast<float>(number);
            std::memcpy(to, &single, 4);
        } else if (real) {
            std::memcpy(to, &number, 8);
        } else {
            // The integer's own bytes, little-endian as on this machine, cut to the size stored.
            const uint64_t integer = static_cast<uint64_t>(static_cast<int64_t>(number));
            std::memcpy(to, &integer, static_cast<size_t>(storedSize));
        }
    }
    return values;
}

// Sets one value passed as libtiff takes a single one: by value, promoted as C promotes
// it through "...".
int setSingleValue(TIFF* tiff, const ExifEntry& entry) {
    const double number = entry.number(0);
    switch (entry.type) {
        case kExifLong: return TIFFSetField(tiff, entry.tag, static_cast<uint32_t>(number));
        case kExifSLong: return TIFFSetField(tiff, entry.tag, static_cast<int32_t>(number));
        case kExifRational:
        case kExifSRational:
        case kExifFloat:
        case kExifDouble: return TIFFSetField(tiff, entry.tag, number);
        default: return TIFFSetField(tiff, entry.tag, static_cast<int>(number));
    }
}

// Sets the entry as a field of the directory being made, where libtiff knows its tag
// with the entry's type and takes its number of values; false where it does not.
bool setField(TIFF* tiff, const ExifEntry& entry) {
    const TIFFField* field = TIFFFindField(tiff, entry.tag, static_cast<TIFFDataType>(entry.type));
    if (!field || TIFFFieldIsAnonymous(field) || entry.count == 0) return false;
    const bool passCount = TIFFFieldPassCount(field);
    const int writeCount = TIFFFieldWriteCount(field);
    const bool longCount = writeCount == TIFF_VARIABLE2;
    if (entry.type == kExifAscii) {
        const std::string text = entry.text();
        if (!passCount) return TIFFSetField(tiff, entry.tag, text.c_str());
        const auto size = static_cast<uint32_t>(text.size() + 1);
        return longCount ? TIFFSetField(tiff, entry.tag, size, text.c_str())
                         : TIFFSetField(tiff, entry.tag, static_cast<int>(size), text.c_str());
    }
    if (passCount) {
        const std::vector<uint8_t> values = fieldValues(entry, TIFFFieldSetGetSize(field));
        return longCount ? TIFFSetField(tiff, entry.tag, entry.count, values.data())
                         : TIFFSetField(tiff, entry.tag, static_cast<int>(entry.count), values.data());
    }
    // Without a count passed, libtiff takes one value by value, or a fixed number of them.
    if (writeCount == 1 || writeCount == TIFF_VARIABLE || writeCount == TIFF_VARIABLE2) {
        return entry.count == 1 && setSingleValue(tiff, entry);
    }
    if (writeCount < 1 || entry.count != static_cast<uint32_t>(writeCount)) return false;
    return TIFFSetField(tiff, entry.tag, fieldValues(entry, TIFFFieldSetGetSize(field)).data());
}

// Makes a directory of libtiff's kind (EXIF or GPS) of the entries it holds and writes
// it; returns its offset, or 0 when it holds none of them and nothing was written.
uint64_t writeCustomDirectory(TIFF* tiff, int (*create)(TIFF*), const std::vector<ExifEntry>& entries) {
    if (entries.empty()) return 0;
    if (create(tiff) != 0) throw std::runtime_error("cannot encode the TIFF file");
    size_t held = 0;
    for (const ExifEntry& entry : entries) held += setField(tiff, entry);
    uint64_t offset = 0;
    if (held > 0 && !TIFFWriteCustomDirectory(tiff, &offset)) throw std::runtime_error("cannot encode the TIFF file");
    return offset;
}

// Writes the EXIF and GPS directories ahead of the image's, which points to them: libtiff
// makes them in place of the directory being made, so the image's is begun afresh after
// them. Returns their offsets, 0 for one not written.
std::pair<uint64_t, uint64_t> writeExifDirectories(TIFF* tiff, const ExifDirectories& exif) {
    if (exif.exif.empty() && exif.gps.empty()) return {0, 0};
    const uint64_t exifAt = writeCustomDirectory(tiff, TIFFCreateEXIFDirectory, exif.exif);
    const uint64_t gpsAt = writeCustomDirectory(tiff, TIFFCreateGPSDirectory, exif.gps);
    // Making a directory does not free the one made before.
    TIFFFreeDirectory(tiff);
    if (TIFFCreateDirectory(tiff) != 0) throw std::runtime_error("cannot encode the TIFF file");
    return {exifAt, gpsAt};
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
    const bool ownOrientation = TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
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
    image.metadata.exif = exifOfFile(bytes, ownOrientation);
    if (steps.progress) steps.progress(1, 1);
    return image;
}

void encodeTiff(const Image& image, const WriteOptions& options, FILE* file, const ProgressReport& progress) {
    TiffStream stream;
    {
        const TiffFile tiff = openStream(stream, "w");
        if (!tiff) throw std::runtime_error("cannot encode the TIFF file");
        TIFF* t = tiff.get();
        const ExifDirectories exif = readExifDirectories(image.metadata.exif);
        const auto [exifAt, gpsAt] = writeExifDirectories(t, exif);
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
        // The orientation is written as 1 above: the pixels are upright.
        for (const ExifEntry& entry : exif.image) {
            if (isDescriptive(entry)) setField(t, entry);
        }
        if (exifAt) TIFFSetField(t, TIFFTAG_EXIFIFD, exifAt);
        if (gpsAt) TIFFSetField(t, TIFFTAG_GPSIFD, gpsAt);
        writeRows(t, image, progress);
        if (!TIFFFlush(t)) throw std::runtime_error("cannot encode the TIFF file");
    }
    writeBytes(file, stream.bytes.data(), stream.bytes.size());
}

}  // namespace plugfx
