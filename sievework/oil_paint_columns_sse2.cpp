// OilPaintFilter from histograms of counts alone, one per column of the rows within the
// brush, so that a window's counts slide along a row sixteen levels at a time (the AVX2
// form thirty-two): add the entering column's, take out the leaving one's, and rank
// them in the same pass. The colour sums of the one best level come from the window's
// own bytes: the rows within the brush are also kept column by column, so that a window
// of any width is one run of bytes in each of four planes (levels, blue, green, red).
#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/mask_blend.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"
#include "sievework/oil_paint_histogram.h"

namespace {

constexpr size_t kVector = 16;

// The source rows within the brush of the current row, by columns: byte x * side +
// yy % side of a plane is column x of row yy. The slots of rows outside the picture
// hold colours 0, so that they add nothing to a sum whatever their level bytes say.
// Every plane ends in a vector's worth of padding for the sums' last loads. Beside
// them, per column, the count of every level among the column's rows in the picture:
// `levels` bytes from columns + x * levels.
struct ColumnBand {
    uint8_t* levelPlane;
    uint8_t* colours[3];  // blue, green, red
    uint8_t* leftLevels;  // the levels of the row that last left, by column
    uint8_t* columns;
    int32_t side;
    size_t planeBytes;
    size_t levels;  // a whole number of search blocks, the counts past the last level 0
};

// A column that holds no pixel: a count of 0 for each of the most levels a pass has.
alignas(16) constexpr uint8_t kNoColumn[kMostLevels + 1] = {};

// Two blocks: the best rank of every window of a row, then the band's planes and the
// levels of the row that left; the columns' counts, then the current window's.
struct ColumnsBuffers {
    uint32_t* ranks;
    ColumnBand band;
    uint8_t* window;
};

void releaseBuffers(const ColumnsBuffers& buffers) {
    std::free(buffers.ranks);
    std::free(buffers.band.columns);
}

// False, with nothing taken, when a block cannot be had. A block's size is worked out
// in 64 bits first: in a 32-bit build the counts of a picture 2^24 columns wide would
// wrap it.
bool obtainBuffers(int32_t width, int32_t radius, int32_t highestLevel, ColumnsBuffers* buffers) {
    const int32_t side = 2 * radius + 1;
    const uint64_t levels = searchedLevels(static_cast<size_t>(highestLevel) + 1);
    const uint64_t planeBytes = static_cast<uint64_t>(side) * width + kVector;
    const uint64_t rowsBytes = width * uint64_t{sizeof(uint32_t)} + 4 * planeBytes + width;
    const uint64_t countsBytes = levels * (width + uint64_t{1});
    if (rowsBytes > SIZE_MAX || countsBytes > SIZE_MAX) return false;
    uint8_t* rowsBlock = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowsBytes)));
    uint8_t* countsBlock = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(countsBytes)));
    if (!rowsBlock || !countsBlock) {
        std::free(rowsBlock);
        std::free(countsBlock);
        return false;
    }
    const size_t plane = static_cast<size_t>(planeBytes);
    uint8_t* planes = rowsBlock + width * sizeof(uint32_t);
    buffers->ranks = reinterpret_cast<uint32_t*>(rowsBlock);
    buffers->band = ColumnBand{planes,
                               {planes + plane, planes + 2 * plane, planes + 3 * plane},
                               planes + 4 * plane,
                               countsBlock,
                               side,
                               plane,
                               static_cast<size_t>(levels)};
    buffers->window = countsBlock + static_cast<size_t>(levels) * width;
    return true;
}

uint8_t* columnCounts(const ColumnBand& band, int32_t x) {
    return band.columns + static_cast<size_t>(x) * band.levels;
}

// Row y enters slot y modulo the side; when `replacing`, the levels of the row the slot
// holds are kept as the row that left. The columns' counts change as rankRow reaches
// them. Here and below the band is a copy of its own: stores of bytes and vectors
// could otherwise be taken to move its planes.
void enterRow(const PassRows& rows, const OilPaintLevelTables& tables, ColumnBand band, int32_t y, bool replacing) {
    const size_t side = static_cast<size_t>(band.side);
    const int32_t slot = y % band.side;
    uint8_t* levels = band.levelPlane + slot;
    uint8_t* blue = band.colours[0] + slot;
    uint8_t* green = band.colours[1] + slot;
    uint8_t* red = band.colours[2] + slot;
    const uint8_t* pixel = sourcePixel(rows, 0, y);
    const int32_t width = rows.width;
    const uint32_t step = rows.source.bytesPerPixel;
    for (int32_t x = 0; x < width; ++x, pixel += step) {
        const size_t at = x * side;
        if (replacing) band.leftLevels[x] = levels[at];
        levels[at] = tabledLevel(tables, pixel);
        blue[at] = pixel[0];
        green[at] = pixel[1];
        red[at] = pixel[2];
    }
}

// The row in the slot leaves the band with no row in its place: its levels are kept as
// the row that left, its colours made 0.
void leaveRow(int32_t width, ColumnBand band, int32_t slot) {
    const size_t side = static_cast<size_t>(band.side);
    for (int32_t x = 0; x < width; ++x) {
        const size_t at = x * side;
        band.leftLevels[x] = band.levelPlane[slot + at];
        for (uint8_t* plane : band.colours) plane[slot + at] = 0;
    }
}

// The rows that came into the band and went out of it since the columns' counts were
// last brought up to date: the slot of the row that entered, -1 for none.
struct RowChange {
    int32_t enteredSlot;
    bool left;
};

void countColumn(ColumnBand band, const RowChange& change, int32_t x) {
    uint8_t* counts = columnCounts(band, x);
    if (change.left) --counts[band.leftLevels[x]];
    if (change.enteredSlot >= 0) ++counts[band.levelPlane[static_cast<size_t>(x) * band.side + change.enteredSlot]];
}

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Sixteen levels at a time, their ranks in four vectors, each with a running maximum of
// its own so that they do not wait for one another.
uint32_t slideCountsSse2(uint8_t* window, const uint8_t* entering, const uint8_t* leaving, size_t levels) {
    __m128i best[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (size_t level = 0; level < levels; level += kSearchBlock) {
        for (int k = 0; k < 2; ++k) {
            const size_t at = level + kVector * k;
            const __m128i counts =
                _mm_sub_epi8(_mm_add_epi8(load16(window + at), load16(entering + at)), load16(leaving + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(window + at), counts);
            const __m128i levelBytes = load16(kRankBytes.ofLevel + at);
            best[2 * k] = _mm_max_epi16(best[2 * k], _mm_unpacklo_epi8(levelBytes, counts));
            best[2 * k + 1] = _mm_max_epi16(best[2 * k + 1], _mm_unpackhi_epi8(levelBytes, counts));
        }
    }
    return largestRankOfLanes(_mm_max_epi16(_mm_max_epi16(best[0], best[1]), _mm_max_epi16(best[2], best[3])));
}

// Sixteen bytes of 0xFF, then sixteen of 0: from byte 16 - n, a mask of the first n.
alignas(32) constexpr uint8_t kFirstBytes[2 * kVector] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

__m128i firstBytes(size_t count) {
    return load16(kFirstBytes + kVector - count);
}

// The blue, green and red sums of some of the window's pixels of one level, each in
// the two halves of a vector as psadbw leaves them: the sum is the two low words
// together. Taking out a column may leave a half below 0, never the sum.
struct LevelSums {
    __m128i halves[3];
    uint32_t level;
};

// Adds the pixels of `level` among the bytes at `at` under the mask `within`.
void addAtLevel(const ColumnBand& band, size_t at, __m128i within, __m128i level, LevelSums& sums) {
    const __m128i atLevel = _mm_and_si128(_mm_cmpeq_epi8(load16(band.levelPlane + at), level), within);
    for (int channel = 0; channel < 3; ++channel) {
        const __m128i colours = _mm_and_si128(load16(band.colours[channel] + at), atLevel);
        sums.halves[channel] = _mm_add_epi32(sums.halves[channel], _mm_sad_epu8(colours, _mm_setzero_si128()));
    }
}

// The sums of a whole window at one level: `bytes` bytes of every plane from `first`.
LevelSums windowSums(const ColumnBand& band, size_t first, size_t bytes, uint32_t level) {
    LevelSums sums{{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}, level};
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(level));
    const size_t end = first + bytes;
    size_t at = first;
    for (; at + kVector <= end; at += kVector) addAtLevel(band, at, _mm_set1_epi8(-1), wanted, sums);
    if (at < end) addAtLevel(band, at, firstBytes(end - at), wanted, sums);
    return sums;
}

// The sums of the same level after the window gained column `entering` and lost column
// `leaving`, each -1 where there is none.
void slideSums(const ColumnBand& band, int32_t entering, int32_t leaving, LevelSums& sums) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(sums.level));
    const __m128i column = firstBytes(static_cast<size_t>(band.side));
    if (entering >= 0) addAtLevel(band, static_cast<size_t>(entering) * band.side, column, wanted, sums);
    if (leaving >= 0) {
        LevelSums left{{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}, sums.level};
        addAtLevel(band, static_cast<size_t>(leaving) * band.side, column, wanted, left);
        for (int channel = 0; channel < 3; ++channel) {
            sums.halves[channel] = _mm_sub_epi32(sums.halves[channel], left.halves[channel]);
        }
    }
}

void writeAverage(const LevelSums& sums, uint32_t count, uint8_t* out) {
    for (int channel = 0; channel < 3; ++channel) {
        const __m128i halves = sums.halves[channel];
        const uint32_t sum =
            static_cast<uint32_t>(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
        out[channel] = divideByCount(sum, count);
    }
}

// Columns' counts are brought up to date this many columns before the window takes them
// in, so that their byte stores have reached the cache when the slide loads them whole.
constexpr int32_t kCountLead = 4;

// At pixel x the window gains column x + radius and loses column x - radius - 1.
// The ranks of a whole row come first, so that no pixel's counts wait for the sums of
// the one before. Each column's counts take in the row change just before the window
// does, while the slide's loads of the columns before it bring its cache lines in.
void rankRow(int32_t width, int32_t radius, ColumnBand band, const RowChange& change, SlideCounts slideCounts,
             uint8_t* window, uint32_t* ranks) {
    std::memset(window, 0, band.levels);
    for (int32_t x = 0; x < std::min(width, radius + kCountLead); ++x) countColumn(band, change, x);
    for (int32_t x = 0; x < std::min(radius, width); ++x) {
        slideCounts(window, columnCounts(band, x), kNoColumn, band.levels);
    }
    for (int32_t x = 0; x < width; ++x) {
        if (x + radius + kCountLead < width) countColumn(band, change, x + radius + kCountLead);
        const uint8_t* entering = x + radius < width ? columnCounts(band, x + radius) : kNoColumn;
        const uint8_t* leaving = x > radius ? columnCounts(band, x - radius - 1) : kNoColumn;
        ranks[x] = slideCounts(window, entering, leaving, band.levels);
    }
}

// The best level's sums follow the window while the level stays; a new best level
// sums the whole window afresh.
void paintRow(const PassRows& rows, int32_t radius, ColumnBand band, const uint32_t* ranks, int32_t y) {
    const int32_t width = rows.width;
    // No level yet: the first pixel sums its window.
    LevelSums sums{{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}, kMostLevels + 1};
    int32_t x = 0;
    forEachPixel(rows, y, [&](const uint8_t* mask, const uint8_t* source, uint8_t* result) {
        const uint32_t best = rankedLevel(ranks[x]);
        if (best == sums.level) {
            slideSums(band, x + radius < width ? x + radius : -1, x > radius ? x - radius - 1 : -1, sums);
        } else {
            const int32_t left = std::max(0, x - radius);
            const int32_t right = std::min(width - 1, x + radius);
            sums = windowSums(band, static_cast<size_t>(left) * band.side,
                              static_cast<size_t>(right - left + 1) * band.side, best);
        }
        writeAverage(sums, rankedCount(ranks[x]), result);
        if (mask) blendMaskedPixel(mask, source, result);
        ++x;
    });
}

// The columns form adds the slide of the counts of the processor's instruction set.
typedef HistogramPass<ColumnsBuffers, SlideCounts> ColumnsPass;

// Each band starts its own column band with the rows above and below its first row.
// Before row y is painted, row y - radius - 1 leaves and row y + radius enters, in its
// slot.
void paintBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    const ColumnsPass& p = *static_cast<const ColumnsPass*>(pass);
    const PassRows& rows = *p.rows;
    const ColumnsBuffers& buffers = p.workerBuffers[worker];
    const ColumnBand& band = buffers.band;
    const int32_t radius = p.radius;
    for (uint8_t* plane : band.colours) std::memset(plane, 0, band.planeBytes);
    std::memset(band.columns, 0, band.levels * rows.width);
    for (int32_t y = std::max(0, first - radius); y < std::min(first + radius, rows.height); ++y) {
        enterRow(rows, *p.levels, band, y, false);
        const RowChange entered{y % band.side, false};
        for (int32_t x = 0; x < rows.width; ++x) countColumn(band, entered, x);
    }
    for (int32_t y = first; y < end; ++y) {
        const bool leaves = y > first && y - radius - 1 >= 0;
        const bool enters = y + radius < rows.height;
        if (enters) {
            enterRow(rows, *p.levels, band, y + radius, leaves);
        } else if (leaves) {
            leaveRow(rows.width, band, (y - radius - 1) % band.side);
        }
        const RowChange change{enters ? (y + radius) % band.side : -1, leaves};
        rankRow(rows.width, radius, band, change, p.extra, buffers.window, buffers.ranks);
        paintRow(rows, radius, band, buffers.ranks, y);
    }
}

bool paintColumns(const PassRows& rows, int32_t radius, int32_t highestLevel, SlideCounts slideCounts,
                  const Progress& progress) {
    return walkWithWorkerBuffers(rows, radius, highestLevel, progress, obtainBuffers, releaseBuffers, paintBand,
                                 slideCounts);
}

}  // namespace

bool oilPaintWalkColumnsSse2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    return paintColumns(rows, radius, highestLevel, slideCountsSse2, progress);
}

#if defined(FILTERS_AVX2_FORMS)
bool oilPaintWalkColumnsAvx2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    return paintColumns(rows, radius, highestLevel, slideCountsAvx2, progress);
}
#endif

#endif
