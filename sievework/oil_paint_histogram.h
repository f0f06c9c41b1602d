// What the sliding histograms of the oil-paint passes share: the ranks of levels with
// no count, the averages by reciprocals, the slide of the columns form's counts, and
// the walk that gives every worker buffers of its own.
// Included by a file built for AVX2 too: its functions are static, so that no copy
// built for one instruction set can stand in for another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/pass_choice.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"

#if FILTERS_SSE2
#include <emmintrin.h>
#endif

constexpr int32_t kLargestSide = 2 * kLargestBrush + 1;
constexpr uint32_t kLargestCount = kLargestSide * kLargestSide;

// The search reads counts in blocks of two vectors; a histogram's counts are 0 past
// its last level up to a whole block.
constexpr size_t kSearchBlock = 32;
static_assert((kMostLevels + 1) % kSearchBlock == 0, "the search reads whole blocks of levels");

static inline size_t searchedLevels(size_t levels) {
    return (levels + kSearchBlock - 1) / kSearchBlock * kSearchBlock;
}

#if FILTERS_SSE2
// The largest of the ranks in a vector's eight 16-bit lanes.
static inline uint32_t largestRankOfLanes(__m128i ranks) {
    ranks = _mm_max_epi16(ranks, _mm_srli_si128(ranks, 8));
    ranks = _mm_max_epi16(ranks, _mm_srli_si128(ranks, 4));
    ranks = _mm_max_epi16(ranks, _mm_srli_si128(ranks, 2));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(ranks)) & 0xffff;
}
#endif

// Every level's rank with a count of 0: the low byte of every rank of that level. The
// search puts a level's count above it and compares whole ranks, in 16-bit lanes that
// compare as signed numbers.
struct LevelBytes {
    uint8_t ofLevel[kMostLevels + 1];
};

constexpr LevelBytes rankBytesOfLevels() {
    LevelBytes bytes{};
    for (uint32_t level = 0; level < sizeof bytes.ofLevel; ++level) bytes.ofLevel[level] = levelRank(0, level) & 255;
    return bytes;
}

inline constexpr LevelBytes kRankBytes = rankBytesOfLevels();
static_assert(levelRank(kLargestCount, 0) < 0x8000, "ranks must fit signed 16-bit lanes");

// A level's sum divided by its count is twice its sum times ceil(2^31 / count), shifted
// down by 32: the high word of one 32-bit multiplication, even in the 32-bit build.
// Rounding up adds an excess below count to 2^31; the quotient stays exact as long as
// the largest sum, 255 times the count, times that excess stays below 2^31.
constexpr int kReciprocalShift = 31;

struct Reciprocals {
    uint32_t ofCount[kLargestCount + 1];
};

constexpr Reciprocals reciprocalsOfCounts() {
    Reciprocals reciprocals{};
    for (uint32_t count = 1; count <= kLargestCount; ++count) {
        reciprocals.ofCount[count] = static_cast<uint32_t>(((uint64_t{1} << kReciprocalShift) + count - 1) / count);
    }
    return reciprocals;
}

inline constexpr Reciprocals kReciprocals = reciprocalsOfCounts();

constexpr bool reciprocalsExact() {
    for (uint32_t count = 1; count <= kLargestCount; ++count) {
        const uint64_t excess =
            static_cast<uint64_t>(kReciprocals.ofCount[count]) * count - (uint64_t{1} << kReciprocalShift);
        if (255 * count * excess >= (uint64_t{1} << kReciprocalShift)) return false;
    }
    return true;
}
static_assert(reciprocalsExact(), "every window's averages must come out truncated exactly");

static inline uint8_t divideByCount(uint32_t sum, uint32_t count) {
    return static_cast<uint8_t>((static_cast<uint64_t>(2 * sum) * kReciprocals.ofCount[count]) >> 32);
}

// The window's counts gain the entering column's and lose the leaving one's, and the
// same pass ranks them (levelRank): the highest rank is the best level's. `levels` is
// a whole number of search blocks.
typedef uint32_t (*SlideCounts)(uint8_t* window, const uint8_t* entering, const uint8_t* leaving, size_t levels);

uint32_t slideCountsAvx2(uint8_t* window, const uint8_t* entering, const uint8_t* leaving, size_t levels);

// What a band of a histogram walk gets: the rows, the brush, the level tables made once
// per pass, each worker's own buffers, and what the form adds.
template <typename Buffers, typename Extra>
struct HistogramPass {
    const PassRows* rows;
    int32_t radius;
    const OilPaintLevelTables* levels;
    Buffers* workerBuffers;
    Extra extra;
};

// Runs band over every row with buffers of each worker's own, all obtained before the
// pass and given back after it. When one worker's cannot be had, those obtained go back
// and the walk returns false with nothing written.
template <typename Buffers, typename Extra>
static bool walkWithWorkerBuffers(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress,
                                  bool (*obtain)(int32_t width, int32_t radius, int32_t highestLevel, Buffers* buffers),
                                  void (*release)(const Buffers& buffers), RowBand band, Extra extra) {
    const int32_t workers = rowWorkerCount(rows);
    Buffers buffers[kMostRowWorkers];
    for (int32_t w = 0; w < workers; ++w) {
        if (obtain(rows.width, radius, highestLevel, &buffers[w])) continue;
        for (int32_t obtained = 0; obtained < w; ++obtained) release(buffers[obtained]);
        return false;
    }
    OilPaintLevelTables levels;
    makeOilPaintLevelTables(oilPaintLevelsPerIntensity(highestLevel), &levels);
    const HistogramPass<Buffers, Extra> pass{&rows, radius, &levels, buffers, extra};
    runRowBands(&pass, band, rows.height, workers, reportsEvery(progress, 40, rows.height));
    for (int32_t w = 0; w < workers; ++w) release(buffers[w]);
    return true;
}
