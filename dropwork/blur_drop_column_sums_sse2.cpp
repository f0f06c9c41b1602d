#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>

#include <cstring>

#include "dropwork/blur_rows.h"

namespace {

using namespace blur_rows;

// The sums of bytes 0 to 2 in lanes 0 to 2; lane 3 stays 0.
struct LaneSums {
    __m128i lanes;
};

void zeroSums(LaneSums& sums) {
    sums.lanes = _mm_setzero_si128();
}

__m128i colourLanes(const uint8_t* pixel) {
    return _mm_setr_epi32(pixel[0], pixel[1], pixel[2], 0);
}

void takeColumnSums(LaneSums& sums, const PassRows& rows, int32_t x, int32_t top, int32_t bottom) {
    zeroSums(sums);
    const uint8_t* pixel = resultPixel(rows, x, top);
    for (int32_t row = top; row <= bottom; ++row, pixel += rows.result.stride) {
        sums.lanes = _mm_add_epi32(sums.lanes, colourLanes(pixel));
    }
}

void addSums(LaneSums& sums, const LaneSums& more) {
    sums.lanes = _mm_add_epi32(sums.lanes, more.lanes);
}

void subtractSums(LaneSums& sums, const LaneSums& less) {
    sums.lanes = _mm_sub_epi32(sums.lanes, less.lanes);
}

// Each lane's sum times the reciprocal, shifted down by 24: the high halves of the
// 64-bit products of the sums shifted up by 8, lanes 0 and 2 from one multiplication and
// lanes 1 and 3 from another.
__m128i boxAverages(__m128i sums, uint32_t reciprocal) {
    const __m128i scaled = _mm_slli_epi32(sums, 32 - kReciprocalShift);
    const __m128i factor = _mm_set1_epi32(static_cast<int32_t>(reciprocal));
    const __m128i even = _mm_mul_epu32(scaled, factor);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(scaled, 32), factor);
    const __m128i oddHighHalves = _mm_setr_epi32(0, -1, 0, -1);
    return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, oddHighHalves));
}

void writeAverages(uint8_t* pixel, LaneSums& box, LaneSums& column, uint32_t reciprocal) {
    const __m128i averages = boxAverages(box.lanes, reciprocal);
    const __m128i change = _mm_sub_epi32(averages, colourLanes(pixel));
    const __m128i words = _mm_packs_epi32(averages, averages);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(pixel, &bytes, 3);
    box.lanes = _mm_add_epi32(box.lanes, change);
    column.lanes = _mm_add_epi32(column.lanes, change);
}

}  // namespace

void blurDropFromColumnSumsSse2(const Drop& drop, const PassRows& rows) {
    blurDropByRows<LaneSums>(drop, rows);
}
#endif
