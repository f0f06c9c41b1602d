#include "plugfx/png_bands.h"

#include "plugfx/row_bands.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

namespace plugfx {

namespace {

constexpr int32_t kMinimumBandRows = 64;
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterAverage = 3;

struct Band {
    RowBand rows;
    std::vector<uint8_t> deflated;
    uLong adler = 0;
    uLong rawSize = 0;
    std::exception_ptr failure;
};

// Row y's bytes as the file holds them: RGB or RGBA.
void packRow(const Image& image, int channels, int32_t y, uint8_t* to) {
    const uint8_t* from = image.pixel(0, y);
    if (channels == 4) {
        std::copy_n(from, static_cast<size_t>(image.width) * 4, to);
        return;
    }
    for (int32_t x = 0; x < image.width; ++x) std::copy_n(from + x * 4, 3, to + x * 3);
}

// A filter byte and the row's bytes, each less the average of the byte to its left and
// the byte above (0 where there is none).
void filterRow(const std::vector<uint8_t>& row, const std::vector<uint8_t>* above, int channels, bool average,
               std::vector<uint8_t>& filtered) {
    filtered[0] = average ? kFilterAverage : kFilterNone;
    for (size_t i = 0; i < row.size(); ++i) {
        const unsigned left = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
        const unsigned up = above ? (*above)[i] : 0;
        filtered[i + 1] = static_cast<uint8_t>(average ? row[i] - ((left + up) >> 1) : row[i]);
    }
}

// Appends what deflate gives for the input until it needs more, or has finished.
void deflateInto(z_stream& stream, std::vector<uint8_t>& out, int flush) {
    uint8_t buffer[1 << 16];
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("zlib failed");
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
}

// Deflates the band's filtered rows as raw data that ends on a byte, or with the final
// block for the last band, so that the bands' data follow each other in one stream.
// `progress`, where given, hears of each row done.
void compressBand(const Image& image, int level, bool last, Band& band, const ProgressReport* progress) {
    const int channels = image.hasAlpha ? 4 : 3;
    const size_t rowSize = static_cast<size_t>(image.width) * channels;
    std::vector<uint8_t> above(rowSize), row(rowSize), filtered(rowSize + 1);
    z_stream stream{};
    constexpr int kRawDeflate = -15;
    constexpr int kMemoryLevel = 8;
    if (deflateInit2(&stream, level, Z_DEFLATED, kRawDeflate, kMemoryLevel, level == 0 ? Z_DEFAULT_STRATEGY : Z_RLE) !=
        Z_OK) {
        throw std::bad_alloc();
    }
    band.adler = adler32(0, nullptr, 0);
    try {
        // Room for the most deflate can give, so that the bytes are never moved; only the
        // pages written take memory.
        band.deflated.reserve(
            deflateBound(&stream, static_cast<uLong>((rowSize + 1) * (band.rows.end - band.rows.first))) + 16);
        if (band.rows.first > 0) packRow(image, channels, band.rows.first - 1, above.data());
        for (int32_t y = band.rows.first; y < band.rows.end; ++y) {
            packRow(image, channels, y, row.data());
            filterRow(row, y > 0 ? &above : nullptr, channels, level > 0, filtered);
            band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
            band.rawSize += filtered.size();
            stream.next_in = filtered.data();
            stream.avail_in = static_cast<uInt>(filtered.size());
            deflateInto(stream, band.deflated, Z_NO_FLUSH);
            std::swap(row, above);
            if (progress && *progress) (*progress)(y - band.rows.first + 1, band.rows.end - band.rows.first);
        }
        deflateInto(stream, band.deflated, last ? Z_FINISH : Z_SYNC_FLUSH);
    } catch (...) {
        deflateEnd(&stream);
        throw;
    }
    deflateEnd(&stream);
}

}  // namespace

std::vector<std::vector<uint8_t>> compressImageData(const Image& image, int level, const ProgressReport& progress) {
    std::vector<Band> bands;
    for (const RowBand& rows : rowBands(image.height, kMinimumBandRows)) bands.push_back(Band{rows, {}, 0, 0, nullptr});
    runOnThreads(bands.size(), [&](size_t i) {
        try {
            // The caller's band, as large as the others, tells how far they all are.
            compressBand(image, level, i + 1 == bands.size(), bands[i], i == 0 ? &progress : nullptr);
        } catch (...) {
            bands[i].failure = std::current_exception();
        }
    });
    std::vector<std::vector<uint8_t>> pieces;
    // zlib's header: deflate with a 32 KB window, no dictionary.
    pieces.push_back({0x78, 0x01});
    uLong adler = adler32(0, nullptr, 0);
    for (Band& band : bands) {
        if (band.failure) std::rethrow_exception(band.failure);
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawSize));
        pieces.push_back(std::move(band.deflated));
    }
    pieces.push_back({static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                      static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)});
    return pieces;
}

}  // namespace plugfx
