// The oil-paint passes with the window's histogram kept as it slides along a row: each
// step takes out the column that leaves and adds the one that enters. Every source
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

namespace {

constexpr int32_t kLargestSide = 2 * kLargestBrush + 1;
constexpr uint32_t kLargestCount = kLargestSide * kLargestSide;
constexpr uint32_t kLargestChannel = 255;

// A level's sum divided by its count is its sum times ceil(2^24 / count), shifted down
// by 24. Rounding up adds an excess below count to 2^24; the quotient stays exact as
// long as the largest sum, 255 times the count, times that excess stays below 2^24.
constexpr int kReciprocalShift = 24;

struct Reciprocals {
    uint32_t ofCount[kLargestCount + 1];
};

constexpr Reciprocals reciprocalsOfCounts() {
    Reciprocals reciprocals{};
    for (uint32_t count = 1; count <= kLargestCount; ++count) {
        reciprocals.ofCount[count] = ((1u << kReciprocalShift) + count - 1) / count;
    }
    return reciprocals;
}

constexpr Reciprocals kReciprocals = reciprocalsOfCounts();

constexpr bool reciprocalsExact() {
    for (uint32_t count = 1; count <= kLargestCount; ++count) {
        const uint64_t excess = static_cast<uint64_t>(kReciprocals.ofCount[count]) * count - (1u << kReciprocalShift);
        if (kLargestChannel * count * excess >= (1u << kReciprocalShift)) return false;
    }
    return true;
}
static_assert(reciprocalsExact(), "every window's averages must come out truncated exactly");

uint8_t divideByCount(uint32_t sum, uint32_t count) {
    return static_cast<uint8_t>((static_cast<uint64_t>(sum) * kReciprocals.ofCount[count]) >> kReciprocalShift);
}

struct LevelSums {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

// The current window per level. mostCount is never below the highest count: adding
// raises it, and the search for the winner lowers it until some level holds it.
struct Histogram {
    uint8_t* counts;
    LevelSums* sums;
    size_t levels;
    uint32_t mostCount;
};

// The levels of the source rows within the brush of the current row, row yy in slot
// yy modulo the brush's side.
struct LevelBand {
    uint8_t* levels;
    int32_t side;
};

struct SlidingBuffers {
    LevelBand band;
    Histogram histogram;
};

// The rows of one output row's window, clipped to the picture.
struct WindowRows {
    int32_t count;
    const uint8_t* levels[kLargestSide];
    const uint8_t* pixels[kLargestSide];
    uint32_t bytesPerPixel;
};

void releaseBuffers(const SlidingBuffers& buffers) {
    std::free(buffers.band.levels);
    std::free(buffers.histogram.counts);
    std::free(buffers.histogram.sums);
}

bool obtainBuffers(int32_t width, int32_t radius, int32_t highestLevel, SlidingBuffers* buffers) {
    const int32_t side = 2 * radius + 1;
    const size_t levels = static_cast<size_t>(highestLevel) + 1;
    buffers->band = LevelBand{static_cast<uint8_t*>(std::malloc(static_cast<size_t>(side) * width)), side};
    buffers->histogram = Histogram{static_cast<uint8_t*>(std::malloc(levels)),
                                   static_cast<LevelSums*>(std::malloc(levels * sizeof(LevelSums))), levels, 0};
    if (buffers->band.levels && buffers->histogram.counts && buffers->histogram.sums) return true;
    releaseBuffers(*buffers);
    return false;
}

// Sums start at 0 and every pixel added is taken out again, so they need no other care.
void clearHistogram(Histogram& histogram) {
    std::memset(histogram.counts, 0, histogram.levels);
    std::memset(histogram.sums, 0, histogram.levels * sizeof(LevelSums));
    histogram.mostCount = 0;
}

void bandRowLevels(const PassRows& rows, double levelsPerIntensity, const LevelBand& band, int32_t y) {
    uint8_t* levels = band.levels + static_cast<size_t>(y % band.side) * rows.width;
    const uint8_t* pixel = sourcePixel(rows, 0, y);
    for (int32_t x = 0; x < rows.width; ++x, pixel += rows.source.bytesPerPixel) {
        levels[x] = static_cast<uint8_t>(oilPaintLevel(oilPaintIntensity(pixel), levelsPerIntensity));
    }
}

WindowRows windowRows(const PassRows& rows, const LevelBand& band, int32_t radius, int32_t y) {
    WindowRows window;
    window.count = 0;
    window.bytesPerPixel = rows.source.bytesPerPixel;
    const int32_t bottom = std::min(rows.height - 1, y + radius);
    for (int32_t yy = std::max(0, y - radius); yy <= bottom; ++yy, ++window.count) {
        window.levels[window.count] = band.levels + static_cast<size_t>(yy % band.side) * rows.width;
        window.pixels[window.count] = sourcePixel(rows, 0, yy);
    }
    return window;
}

// The column loops work on copies of the histogram's fields: their byte stores into
// the counts could otherwise alias the record and send it back to memory at every pixel.
void addColumn(Histogram& histogram, const WindowRows& window, int32_t x) {
    uint8_t* const counts = histogram.counts;
    LevelSums* const sums = histogram.sums;
    uint32_t mostCount = histogram.mostCount;
    const size_t offset = static_cast<size_t>(x) * window.bytesPerPixel;
    for (int32_t row = 0, rows = window.count; row < rows; ++row) {
        const uint8_t level = window.levels[row][x];
        const uint8_t* pixel = window.pixels[row] + offset;
        mostCount = std::max(mostCount, static_cast<uint32_t>(++counts[level]));
        sums[level].red += pixel[2];
        sums[level].green += pixel[1];
        sums[level].blue += pixel[0];
    }
    histogram.mostCount = mostCount;
}

void removeColumn(const Histogram& histogram, const WindowRows& window, int32_t x) {
    uint8_t* const counts = histogram.counts;
    LevelSums* const sums = histogram.sums;
    const size_t offset = static_cast<size_t>(x) * window.bytesPerPixel;
    for (int32_t row = 0, rows = window.count; row < rows; ++row) {
        const uint8_t level = window.levels[row][x];
        const uint8_t* pixel = window.pixels[row] + offset;
        --counts[level];
        sums[level].red -= pixel[2];
        sums[level].green -= pixel[1];
        sums[level].blue -= pixel[0];
    }
}

// The first of `levels` counts that equals `count`, or -1. Sixteen counts at a time
// where the build has SSE2: the C runtime of some systems searches a byte at a time.
int32_t firstLevelCounting(const uint8_t* counts, size_t levels, uint32_t count) {
    size_t level = 0;
#if FILTERS_SSE2
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(count));
    for (; level + 16 <= levels; level += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + level));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, wanted));
        if (found != 0) return static_cast<int32_t>(level) + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    for (; level < levels; ++level) {
        if (counts[level] == count) return static_cast<int32_t>(level);
    }
    return -1;
}

// The first level that holds the highest count: the most frequent, the lowest on a
// tie. A count that no level holds is above the highest, so the one below it is tried
// next. The window holds the pixel itself, so some count from 1 up is held.
int32_t mostFrequentLevel(Histogram& histogram) {
    for (;;) {
        const int32_t level = firstLevelCounting(histogram.counts, histogram.levels, histogram.mostCount);
        if (level >= 0) return level;
        --histogram.mostCount;
    }
}

void writeMostFrequentAverage(Histogram& histogram, uint8_t* out) {
    const int32_t level = mostFrequentLevel(histogram);
    const LevelSums& sums = histogram.sums[level];
    const uint32_t count = histogram.counts[level];
    out[2] = divideByCount(sums.red, count);
    out[1] = divideByCount(sums.green, count);
    out[0] = divideByCount(sums.blue, count);
}

void paintRow(const PassRows& rows, int32_t radius, const WindowRows& window, Histogram& histogram, int32_t y) {
    clearHistogram(histogram);
    const int32_t firstRight = std::min(rows.width - 1, radius);
    for (int32_t x = 0; x <= firstRight; ++x) addColumn(histogram, window, x);
    for (int32_t x = 0; x < rows.width; ++x) {
        if (x > radius) removeColumn(histogram, window, x - radius - 1);
        if (x > 0 && x + radius < rows.width) addColumn(histogram, window, x + radius);
        uint8_t* out = resultPixel(rows, x, y);
        writeMostFrequentAverage(histogram, out);
        if (hasMask(rows)) blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), out);
    }
}

struct SlidingPass {
    const PassRows* rows;
    int32_t radius;
    double levelsPerIntensity;
    SlidingBuffers* workerBuffers;
};

// Each band starts its own level band with the rows above and below its first row.
void paintBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    const SlidingPass& p = *static_cast<const SlidingPass*>(pass);
    const PassRows& rows = *p.rows;
    SlidingBuffers& buffers = p.workerBuffers[worker];
    const int32_t radius = p.radius;
    for (int32_t y = std::max(0, first - radius); y < std::min(first + radius, rows.height); ++y) {
        bandRowLevels(rows, p.levelsPerIntensity, buffers.band, y);
    }
    // Row y + radius enters the band just before row y is painted.
    for (int32_t y = first; y < end; ++y) {
        if (y + radius < rows.height) bandRowLevels(rows, p.levelsPerIntensity, buffers.band, y + radius);
        paintRow(rows, radius, windowRows(rows, buffers.band, radius, y), buffers.histogram, y);
    }
}

}  // namespace

bool oilPaintWalkSliding(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    const int32_t workers = rowWorkerCount(rows);
    SlidingBuffers buffers[kMostRowWorkers];
    for (int32_t w = 0; w < workers; ++w) {
        if (obtainBuffers(rows.width, radius, highestLevel, &buffers[w])) continue;
        for (int32_t obtained = 0; obtained < w; ++obtained) releaseBuffers(buffers[obtained]);
        return false;
    }
    const SlidingPass pass{&rows, radius, oilPaintLevelsPerIntensity(highestLevel), buffers};
    runRowBands(&pass, paintBand, rows.height, workers, reportsEvery(progress, 40, rows.height));
    for (int32_t w = 0; w < workers; ++w) releaseBuffers(buffers[w]);
    return true;
}
