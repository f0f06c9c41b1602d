// The oil-paint pass with the window's histogram kept as it slides along a row: each
// step adds the column that enters and takes out the one that leaves. Every source
// pixel's level is computed once, when its row enters the brush. Counts and sums are
// integers, so they stay exact however the window got there.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/pass_choice.h"
#if FILTERS_SSE2
#include <emmintrin.h>
#endif

#include "frame/mask_blend.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"
#include "sievework/oil_paint_histogram.h"

namespace {

constexpr uint32_t kLargestChannel = 255;

// A source pixel as the histogram adds it: blue, green and red in 16-bit fields at bits
// 0, 16 and 32, its level in the top byte. A step adds a column before it takes one
// out, so a sum holds at most a side more than a window's pixels; their colours stay
// below 2^16 in every field, so adding and taking out whole words keeps each field
// exact. The top byte of a sum means nothing.
typedef uint64_t PackedPixel;
constexpr int kLevelShift = 56;
static_assert(kLargestChannel * kLargestSide * (kLargestSide + 1) < (1u << 16), "colour fields must not overflow");

PackedPixel packedPixel(const uint8_t* pixel, int32_t level) {
    return static_cast<PackedPixel>(pixel[0]) | static_cast<PackedPixel>(pixel[1]) << 16 |
           static_cast<PackedPixel>(pixel[2]) << 32 | static_cast<PackedPixel>(level) << kLevelShift;
}

uint32_t levelOf(PackedPixel pixel) {
    return static_cast<uint32_t>(pixel >> kLevelShift);
}

uint32_t colourField(PackedPixel sum, int field) {
    return static_cast<uint32_t>(sum >> (16 * field)) & 0xffff;
}

// The current window per level, and the rank of its most frequent level.
struct Histogram {
    uint8_t* counts;  // the levels, then 0s up to a whole search block
    PackedPixel* sums;
    int32_t levels;
    uint32_t bestRank;
};

// The packed pixels of the source rows within the brush of the current row, row yy in
// slot yy modulo the brush's side.
struct PixelBand {
    PackedPixel* pixels;
    int32_t side;
};

struct SlidingBuffers {
    PixelBand band;
    Histogram histogram;
};

// The rows of one output row's window, clipped to the picture.
struct WindowRows {
    int32_t count;
    const PackedPixel* rows[kLargestSide];
};

void releaseBuffers(const SlidingBuffers& buffers) {
    std::free(buffers.band.pixels);
    std::free(buffers.histogram.counts);
    std::free(buffers.histogram.sums);
}

bool obtainBuffers(int32_t width, int32_t radius, int32_t highestLevel, SlidingBuffers* buffers) {
    const int32_t side = 2 * radius + 1;
    const size_t levels = static_cast<size_t>(highestLevel) + 1;
    const size_t bandPixels = static_cast<size_t>(side) * width;
    buffers->band = PixelBand{static_cast<PackedPixel*>(std::malloc(bandPixels * sizeof(PackedPixel))), side};
    buffers->histogram = Histogram{static_cast<uint8_t*>(std::calloc(searchedLevels(levels), 1)),
                                   static_cast<PackedPixel*>(std::malloc(levels * sizeof(PackedPixel))),
                                   static_cast<int32_t>(levels), 0};
    if (buffers->band.pixels && buffers->histogram.counts && buffers->histogram.sums) return true;
    releaseBuffers(*buffers);
    return false;
}

// Sums start at 0 and every pixel added is taken out again, so they need no other care.
void clearHistogram(Histogram& histogram) {
    const size_t levels = static_cast<size_t>(histogram.levels);
    std::memset(histogram.counts, 0, levels);
    std::memset(histogram.sums, 0, levels * sizeof(PackedPixel));
    histogram.bestRank = 0;
}

void bandRowPixels(const PassRows& rows, const OilPaintLevelTables& levels, const PixelBand& band, int32_t y) {
    PackedPixel* packed = band.pixels + static_cast<size_t>(y % band.side) * rows.width;
    const uint8_t* pixel = sourcePixel(rows, 0, y);
    for (int32_t x = 0; x < rows.width; ++x, pixel += rows.source.bytesPerPixel) {
        packed[x] = packedPixel(pixel, tabledLevel(levels, pixel));
    }
}

WindowRows windowRows(const PassRows& rows, const PixelBand& band, int32_t radius, int32_t y) {
    WindowRows window;
    window.count = 0;
    const int32_t bottom = std::min(rows.height - 1, y + radius);
    for (int32_t yy = std::max(0, y - radius); yy <= bottom; ++yy) {
        window.rows[window.count++] = band.pixels + static_cast<size_t>(yy % band.side) * rows.width;
    }
    return window;
}

// Adding pixels can only raise counts, so the best rank stays known: the larger of the
// old one and every added level's new rank. The loops work on copies of the
// histogram's fields: their byte stores into the counts could otherwise alias the
// record and send it back to memory at every pixel.
void addColumn(Histogram& histogram, const WindowRows& window, int32_t x) {
    uint8_t* const counts = histogram.counts;
    PackedPixel* const sums = histogram.sums;
    uint32_t bestRank = histogram.bestRank;
    for (int32_t row = 0, rows = window.count; row < rows; ++row) {
        const PackedPixel pixel = window.rows[row][x];
        const uint32_t level = levelOf(pixel);
        sums[level] += pixel;
        bestRank = std::max(bestRank, levelRank(++counts[level], level));
    }
    histogram.bestRank = bestRank;
}

void removeColumn(const Histogram& histogram, const WindowRows& window, int32_t x) {
    uint8_t* const counts = histogram.counts;
    PackedPixel* const sums = histogram.sums;
    for (int32_t row = 0, rows = window.count; row < rows; ++row) {
        const PackedPixel pixel = window.rows[row][x];
        const uint32_t level = levelOf(pixel);
        sums[level] -= pixel;
        --counts[level];
    }
}

// Taking pixels out lowers counts, which leaves the best rank right unless the best
// level itself lost some.
bool bestLevelLost(const Histogram& histogram) {
    return histogram.counts[rankedLevel(histogram.bestRank)] != rankedCount(histogram.bestRank);
}

// The highest rank of any level: the most frequent, the lowest on a tie. Where the build
// has SSE2, thirty-two levels at a time, their ranks in four vectors, each with a
// running maximum of its own so that they do not wait for one another. The counts past
// the last level are 0, which changes nothing: every window holds a pixel.
uint32_t bestRankOf(const uint8_t* counts, int32_t levels) {
#if FILTERS_SSE2
    const size_t searched = searchedLevels(static_cast<size_t>(levels));
    __m128i best[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const auto vectorAt = [](const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
    for (size_t level = 0; level < searched; level += kSearchBlock) {
        for (int k = 0; k < 2; ++k) {
            const __m128i levelCounts = vectorAt(counts + level + 16 * k);
            const __m128i levelBytes = vectorAt(kRankBytes.ofLevel + level + 16 * k);
            best[2 * k] = _mm_max_epi16(best[2 * k], _mm_unpacklo_epi8(levelBytes, levelCounts));
            best[2 * k + 1] = _mm_max_epi16(best[2 * k + 1], _mm_unpackhi_epi8(levelBytes, levelCounts));
        }
    }
    return largestRankOfLanes(_mm_max_epi16(_mm_max_epi16(best[0], best[1]), _mm_max_epi16(best[2], best[3])));
#else
    uint32_t bestRank = 0;
    for (int32_t level = 0; level < levels; ++level) {
        bestRank = std::max(bestRank, levelRank(counts[level], static_cast<uint32_t>(level)));
    }
    return bestRank;
#endif
}

void writeBestAverage(const Histogram& histogram, uint8_t* out) {
    const uint32_t count = rankedCount(histogram.bestRank);
    const PackedPixel sum = histogram.sums[rankedLevel(histogram.bestRank)];
    out[2] = divideByCount(colourField(sum, 2), count);
    out[1] = divideByCount(colourField(sum, 1), count);
    out[0] = divideByCount(colourField(sum, 0), count);
}

// At pixel x the window gains column x + radius and loses column x - radius - 1.
void paintRow(const PassRows& rows, int32_t radius, const WindowRows& window, Histogram& histogram, int32_t y) {
    clearHistogram(histogram);
    for (int32_t x = 0; x < std::min(radius, rows.width); ++x) addColumn(histogram, window, x);
    for (int32_t x = 0; x < rows.width; ++x) {
        if (x + radius < rows.width) addColumn(histogram, window, x + radius);
        if (x > radius) removeColumn(histogram, window, x - radius - 1);
        if (bestLevelLost(histogram)) histogram.bestRank = bestRankOf(histogram.counts, histogram.levels);
        uint8_t* out = resultPixel(rows, x, y);
        writeBestAverage(histogram, out);
        if (hasMask(rows)) blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), out);
    }
}

// The sliding form adds nothing to what every histogram walk's bands get.
struct NothingAdded {};
typedef HistogramPass<SlidingBuffers, NothingAdded> SlidingPass;

// Each band starts its own pixel band with the rows above and below its first row.
void paintBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    const SlidingPass& p = *static_cast<const SlidingPass*>(pass);
    const PassRows& rows = *p.rows;
    const SlidingBuffers& buffers = p.workerBuffers[worker];
    // The workers' records lie side by side: a record of its own keeps this worker's
    // writes of the best rank off the cache lines the others read.
    Histogram histogram = buffers.histogram;
    const int32_t radius = p.radius;
    for (int32_t y = std::max(0, first - radius); y < std::min(first + radius, rows.height); ++y) {
        bandRowPixels(rows, *p.levels, buffers.band, y);
    }
    // Row y + radius enters the band just before row y is painted.
    for (int32_t y = first; y < end; ++y) {
        if (y + radius < rows.height) bandRowPixels(rows, *p.levels, buffers.band, y + radius);
        paintRow(rows, radius, windowRows(rows, buffers.band, radius, y), histogram, y);
    }
}

}  // namespace

bool oilPaintWalkSliding(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    return walkWithWorkerBuffers(rows, radius, highestLevel, progress, obtainBuffers, releaseBuffers, paintBand,
                                 NothingAdded{});
}
