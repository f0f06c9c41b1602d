// OilPaintFilter with a brush of radius 1, sixteen pixels at a time: the nine levels of
// every pixel's window are compared with one another, which finds the most frequent one
// without a histogram. Pixels whose window the picture's edge clips, and the few at the
// end of a row that make no group of sixteen, compare theirs one pixel at a time.
// Larger brushes take the histograms of columns.
#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/mask_blend.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"

namespace {

constexpr int32_t kSide = 3;
constexpr int32_t kWindowPixels = kSide * kSide;
constexpr int32_t kGroup = 16;

// A quotient of a window's sum by its count, up to 9 pixels of 255, is the sum times
// ceil(2^15 / count), shifted down by 15: rounding up adds an excess below count to
// 2^15, and the largest sum times the largest excess stays below 2^15.
constexpr int kReciprocalShift = 15;
constexpr uint32_t kLargestSum = kWindowPixels * 255;

constexpr uint16_t reciprocalOf(uint32_t count) {
    return static_cast<uint16_t>(((1u << kReciprocalShift) + count - 1) / count);
}

constexpr bool reciprocalsExact() {
    for (uint32_t count = 1; count <= kWindowPixels; ++count) {
        const uint32_t excess = reciprocalOf(count) * count - (1u << kReciprocalShift);
        if (kLargestSum * excess >= (1u << kReciprocalShift)) return false;
    }
    return true;
}
static_assert(reciprocalsExact(), "every window's averages must come out truncated exactly");

// One source row of the brush split into planes: levels, blue, green, red.
struct PlaneRow {
    const uint8_t* levels;
    const uint8_t* blue;
    const uint8_t* green;
    const uint8_t* red;
};

// The source rows within the brush of the current row, row yy in slot yy modulo 3,
// each slot four planes of the picture's width.
struct PlaneBand {
    uint8_t* bytes;
    int32_t width;
};

PlaneRow planeRow(const PlaneBand& band, int32_t y) {
    const uint8_t* slot = band.bytes + static_cast<size_t>(y % kSide) * 4 * band.width;
    return PlaneRow{slot, slot + band.width, slot + 2 * band.width, slot + 3 * band.width};
}

void bandRowPlanes(const PassRows& rows, const OilPaintLevelTables& tables, const PlaneBand& band, int32_t y) {
    uint8_t* levels = band.bytes + static_cast<size_t>(y % kSide) * 4 * band.width;
    uint8_t* blue = levels + band.width;
    uint8_t* green = blue + band.width;
    uint8_t* red = green + band.width;
    const uint8_t* pixel = sourcePixel(rows, 0, y);
    for (int32_t x = 0; x < rows.width; ++x, pixel += rows.source.bytesPerPixel) {
        levels[x] = tabledLevel(tables, pixel);
        blue[x] = pixel[0];
        green[x] = pixel[1];
        red[x] = pixel[2];
    }
}

// The rows of one output row's window, clipped to the picture.
struct WindowRows {
    int32_t count;
    PlaneRow rows[kSide];
};

WindowRows windowRows(const PassRows& rows, const PlaneBand& band, int32_t y) {
    WindowRows window;
    window.count = 0;
    for (int32_t yy = std::max(0, y - 1); yy <= std::min(rows.height - 1, y + 1); ++yy) {
        window.rows[window.count++] = planeRow(band, yy);
    }
    return window;
}

// Pixel x with its window clipped to columns left to right.
void paintPixel(const WindowRows& window, int32_t left, int32_t right, uint8_t* out) {
    uint8_t levels[kWindowPixels];
    const uint8_t* colours[3][kWindowPixels];
    int32_t pixels = 0;
    for (int32_t row = 0; row < window.count; ++row) {
        const PlaneRow& plane = window.rows[row];
        for (int32_t column = left; column <= right; ++column, ++pixels) {
            levels[pixels] = plane.levels[column];
            colours[0][pixels] = plane.blue + column;
            colours[1][pixels] = plane.green + column;
            colours[2][pixels] = plane.red + column;
        }
    }
    uint32_t bestRank = 0;
    for (int32_t i = 0; i < pixels; ++i) {
        uint32_t count = 0;
        for (int32_t j = 0; j < pixels; ++j) count += levels[j] == levels[i];
        bestRank = std::max(bestRank, levelRank(count, levels[i]));
    }
    const uint32_t best = rankedLevel(bestRank);
    const uint32_t count = rankedCount(bestRank);
    for (int channel = 0; channel < 3; ++channel) {
        uint32_t sum = 0;
        for (int32_t i = 0; i < pixels; ++i) sum += levels[i] == best ? *colours[channel][i] : 0;
        out[channel] = static_cast<uint8_t>(sum / count);
    }
}

// The nine level vectors of pixels x to x + 15, window position by position.
struct GroupLevels {
    __m128i at[kWindowPixels];
};

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Per lane, how many of the other eight window positions hold the same level. Each
// position makes its own comparisons, twice as many as sharing each pair would, so that
// only a few vectors are live at once: a 32-bit build has eight registers.
void countMatches(const GroupLevels& levels, __m128i* matches) {
    for (int32_t p = 0; p < kWindowPixels; ++p) {
        __m128i count = _mm_setzero_si128();
        for (int32_t q = 0; q < kWindowPixels; ++q) {
            if (q != p) count = _mm_sub_epi8(count, _mm_cmpeq_epi8(levels.at[p], levels.at[q]));
        }
        matches[p] = count;
    }
}

// Per lane, the sum of one colour plane over the window positions that hold the best
// level, in 16-bit halves: lanes 0 to 7, then 8 to 15.
void sumBestColour(const __m128i* isBest, const uint8_t* const* planes, int32_t x, __m128i* low, __m128i* high) {
    const __m128i zero = _mm_setzero_si128();
    *low = zero;
    *high = zero;
    for (int32_t p = 0; p < kWindowPixels; ++p) {
        const __m128i colour = _mm_and_si128(load16(planes[p / kSide] + x - 1 + p % kSide), isBest[p]);
        *low = _mm_add_epi16(*low, _mm_unpacklo_epi8(colour, zero));
        *high = _mm_add_epi16(*high, _mm_unpackhi_epi8(colour, zero));
    }
}

// Per 16-bit lane, ceil(2^15 / count) for counts 1 to 9.
__m128i reciprocals(__m128i counts) {
    __m128i reciprocal = _mm_setzero_si128();
    for (uint32_t count = 1; count <= kWindowPixels; ++count) {
        const __m128i here = _mm_cmpeq_epi16(counts, _mm_set1_epi16(static_cast<short>(count)));
        reciprocal =
            _mm_or_si128(reciprocal, _mm_and_si128(here, _mm_set1_epi16(static_cast<short>(reciprocalOf(count)))));
    }
    return reciprocal;
}

// (sum << 1) * reciprocal >> 16 is sum * reciprocal >> 15; sums stay below 2^15.
__m128i divide(__m128i sums, __m128i reciprocal) {
    return _mm_mulhi_epu16(_mm_slli_epi16(sums, 1), reciprocal);
}

// Sixteen pixels of blue, green and red lanes as four vectors of four 32-bit pixels,
// the fourth bytes 0.
void interleave(const __m128i (&colours)[3], __m128i (&pixels)[4]) {
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        const __m128i blueGreen =
            half == 0 ? _mm_unpacklo_epi8(colours[0], colours[1]) : _mm_unpackhi_epi8(colours[0], colours[1]);
        const __m128i redZero = half == 0 ? _mm_unpacklo_epi8(colours[2], zero) : _mm_unpackhi_epi8(colours[2], zero);
        pixels[2 * half] = _mm_unpacklo_epi16(blueGreen, redZero);
        pixels[2 * half + 1] = _mm_unpackhi_epi16(blueGreen, redZero);
    }
}

// Sixteen results of 24 bits, each written as four bytes: the fourth lands on the next
// pixel's blue, which a later store writes. The row holds a pixel after the group.
void storeThreeByteGroup(const __m128i (&colours)[3], uint8_t* out) {
    __m128i pixels[4];
    interleave(colours, pixels);
    for (__m128i four : pixels) {
        for (int pixel = 0; pixel < 4; ++pixel, out += 3, four = _mm_srli_si128(four, 4)) {
            const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(four));
            std::memcpy(out, &word, 4);
        }
    }
}

// Sixteen results of 32 bits; their fourth bytes stay as they are.
void storeFourByteGroup(const __m128i (&colours)[3], uint8_t* out) {
    __m128i pixels[4];
    interleave(colours, pixels);
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    for (int quarter = 0; quarter < 4; ++quarter, out += 16) {
        const __m128i fourthBytes = _mm_andnot_si128(channels, load16(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(pixels[quarter], fourthBytes));
    }
}

// Pixels x to x + 15 of a row whose window is whole: rows above and below, and columns
// x - 1 to x + 16 inside the picture.
void paintGroup(const WindowRows& window, int32_t x, uint8_t* out, uint32_t outStep) {
    GroupLevels levels;
    for (int32_t p = 0; p < kWindowPixels; ++p) {
        levels.at[p] = load16(window.rows[p / kSide].levels + x - 1 + p % kSide);
    }
    __m128i matches[kWindowPixels];
    countMatches(levels, matches);
    // The highest count, then the lowest level among the positions that hold it.
    __m128i mostMatches = matches[0];
    for (int32_t p = 1; p < kWindowPixels; ++p) mostMatches = _mm_max_epu8(mostMatches, matches[p]);
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i best = ones;
    for (int32_t p = 0; p < kWindowPixels; ++p) {
        const __m128i notMost = _mm_andnot_si128(_mm_cmpeq_epi8(matches[p], mostMatches), ones);
        best = _mm_min_epu8(best, _mm_or_si128(levels.at[p], notMost));
    }
    __m128i isBest[kWindowPixels];
    for (int32_t p = 0; p < kWindowPixels; ++p) isBest[p] = _mm_cmpeq_epi8(levels.at[p], best);

    const __m128i zero = _mm_setzero_si128();
    const __m128i counts = _mm_sub_epi8(mostMatches, ones);
    const __m128i reciprocalLow = reciprocals(_mm_unpacklo_epi8(counts, zero));
    const __m128i reciprocalHigh = reciprocals(_mm_unpackhi_epi8(counts, zero));
    __m128i averages[3];
    for (int channel = 0; channel < 3; ++channel) {
        const uint8_t* planes[kSide];
        for (int32_t row = 0; row < kSide; ++row) {
            const PlaneRow& plane = window.rows[row];
            planes[row] = channel == 0 ? plane.blue : channel == 1 ? plane.green : plane.red;
        }
        __m128i low;
        __m128i high;
        sumBestColour(isBest, planes, x, &low, &high);
        averages[channel] = _mm_packus_epi16(divide(low, reciprocalLow), divide(high, reciprocalHigh));
    }
    if (outStep == 4) {
        storeFourByteGroup(averages, out);
    } else {
        storeThreeByteGroup(averages, out);
    }
}

void paintRow(const PassRows& rows, const WindowRows& window, int32_t y) {
    const int32_t width = rows.width;
    const uint32_t step = rows.result.bytesPerPixel;
    int32_t x = 0;
    if (window.count == kSide && kGroup + 1 < width) {
        paintPixel(window, 0, 1, resultPixel(rows, 0, y));
        for (x = 1; x + kGroup < width; x += kGroup) paintGroup(window, x, resultPixel(rows, x, y), step);
    }
    for (; x < width; ++x) {
        paintPixel(window, std::max(0, x - 1), std::min(width - 1, x + 1), resultPixel(rows, x, y));
    }
    if (hasMask(rows)) {
        for (x = 0; x < width; ++x)
            blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), resultPixel(rows, x, y));
    }
}

struct GroupPass {
    const PassRows* rows;
    const OilPaintLevelTables* levels;
    PlaneBand* workerBands;
};

// Each band starts its own plane band with the rows above and below its first row.
void paintBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    const GroupPass& p = *static_cast<const GroupPass*>(pass);
    const PassRows& rows = *p.rows;
    const PlaneBand& band = p.workerBands[worker];
    for (int32_t y = std::max(0, first - 1); y < std::min(first + 1, rows.height); ++y) {
        bandRowPlanes(rows, *p.levels, band, y);
    }
    for (int32_t y = first; y < end; ++y) {
        if (y + 1 < rows.height) bandRowPlanes(rows, *p.levels, band, y + 1);
        paintRow(rows, windowRows(rows, band, y), y);
    }
}

bool paintGroups(const PassRows& rows, int32_t highestLevel, const Progress& progress) {
    const int32_t workers = rowWorkerCount(rows);
    PlaneBand bands[kMostRowWorkers];
    const size_t bandBytes = static_cast<size_t>(kSide) * 4 * rows.width;
    for (int32_t w = 0; w < workers; ++w) {
        bands[w] = PlaneBand{static_cast<uint8_t*>(std::malloc(bandBytes)), rows.width};
        if (bands[w].bytes) continue;
        for (int32_t obtained = 0; obtained < w; ++obtained) std::free(bands[obtained].bytes);
        return false;
    }
    OilPaintLevelTables levels;
    makeOilPaintLevelTables(oilPaintLevelsPerIntensity(highestLevel), &levels);
    const GroupPass pass{&rows, &levels, bands};
    runRowBands(&pass, paintBand, rows.height, workers, reportsEvery(progress, 40, rows.height));
    for (int32_t w = 0; w < workers; ++w) std::free(bands[w].bytes);
    return true;
}

}  // namespace

bool oilPaintWalkSse2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    if (radius != 1) return oilPaintWalkColumnsSse2(rows, radius, highestLevel, progress);
    return paintGroups(rows, highestLevel, progress);
}

#if defined(FILTERS_AVX2_FORMS)
bool oilPaintWalkAvx2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    if (radius != 1) return oilPaintWalkColumnsAvx2(rows, radius, highestLevel, progress);
    return paintGroups(rows, highestLevel, progress);
}
#endif

#endif
