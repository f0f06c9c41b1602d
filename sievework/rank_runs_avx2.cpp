// Compiled with AVX2 enabled; run only where the processor has it.
#include "sievework/rank_order.h"

#include <immintrin.h>

#include <cstddef>

#include "sievework/rank_columns.h"
#include "sievework/rank_networks.h"

namespace {

struct Avx2Lanes {
    typedef __m256i Lane;
    static constexpr size_t kWidth = 32;
    static __m256i load(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
    static void store(uint8_t* bytes, __m256i lanes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), lanes); }
    static __m256i withFourthBytesOf(const uint8_t* pixels, __m256i filtered) {
        return _mm256_blendv_epi8(load(pixels), filtered, _mm256_set1_epi32(0x00FFFFFF));
    }
};

// The vector n bytes on from `current`, where `next` is the vector after it.
template <int n>
__m256i bytesOn(__m256i current, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(current, next, 0x21), current, n);
}

// The extreme of the run's rows at byte i.
template <typename Extreme, int32_t rows>
__m256i columnExtreme(const uint8_t* top, uint32_t sourceStride, size_t i) {
    const uint8_t* bottom = top + static_cast<size_t>(rows - 1) * sourceStride;
    prefetchAhead(bottom + i);
    if constexpr (rows == kEdgeRows) {
        return Extreme::ofColumn(Avx2Lanes::load(top + i), Avx2Lanes::load(bottom + i));
    } else {
        return Extreme::ofColumn(Avx2Lanes::load(top + i), Avx2Lanes::load(top + sourceStride + i),
                                 Avx2Lanes::load(bottom + i));
    }
}

// A minimum or maximum needs no kept columns here: a vector of column extremes and the
// next one give, by byte shifts across their lanes, the columns one and two pixels on.
// Each column is loaded once and nothing is stored but results. On a picture that fits
// in the cache the runs take a quarter less time than through kept columns; on larger
// ones both wait on memory alike. (With SSE2 the shifts cost more than they save.)
// Writes whole vectors while the next one's columns lie within the run's, and returns
// how many bytes.
template <uint32_t bytesPerPixel, RankMethod method, int32_t rows>
size_t extremeRunByShifts(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    typedef ExtremeOfColumns<Avx2Lanes, method == kRankMinimum> Extreme;
    constexpr size_t width = Avx2Lanes::kWidth;
    const size_t columnBytes = bytes + 2 * bytesPerPixel;
    if (columnBytes < 2 * width) return 0;
    __m256i current = columnExtreme<Extreme, rows>(topLeft, sourceStride, 0);
    size_t i = 0;
    for (; i + 2 * width <= columnBytes; i += width) {
        const __m256i next = columnExtreme<Extreme, rows>(topLeft, sourceStride, i + width);
        const __m256i window = Extreme::extreme(Extreme::extreme(current, bytesOn<bytesPerPixel>(current, next)),
                                                bytesOn<2 * bytesPerPixel>(current, next));
        prefetchAhead(result + i);
        storeChannels<Avx2Lanes, bytesPerPixel>(result + i, window);
        current = next;
    }
    return i;
}

// A run of at least one vector: the minimum and maximum by shifts as far as they reach,
// then the rest from kept columns, the middle rank all of it. Kept columns need a whole
// vector, so when fewer bytes are left they start a vector before the run's end and write
// some bytes again, with the same values.
template <uint32_t bytesPerPixel, RankMethod method, int32_t rows>
void shiftsThenKeptColumns(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    size_t done = 0;
    if constexpr (method != kRankMiddle) {
        done = extremeRunByShifts<bytesPerPixel, method, rows>(topLeft, bytes, sourceStride, result);
        if (bytes - done < Avx2Lanes::kWidth) done = bytes - Avx2Lanes::kWidth;
    }
    rankRunByColumns<Avx2Lanes, bytesPerPixel, method, rows>(topLeft + done, bytes - done, sourceStride, result + done);
}

}  // namespace

// Runs shorter than a vector go to the SSE2 form.
template <RankMethod method, int32_t rows>
void rankRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    if (bytes < Avx2Lanes::kWidth) {
        rankRunSse2<method, rows>(topLeft, pixels, bytesPerPixel, sourceStride, result);
    } else if (bytesPerPixel == 3) {
        shiftsThenKeptColumns<3, method, rows>(topLeft, bytes, sourceStride, result);
    } else {
        shiftsThenKeptColumns<4, method, rows>(topLeft, bytes, sourceStride, result);
    }
}

INSTANTIATE_RANK_RUNS(rankRunAvx2)
