/*
 * Runs the lane-generic sine and cosine on two SSE2 doubles, supplying the table lookup as scalar
 * loads because SSE2 has no gather instruction.
 */
#include "exactmath/sin_cos_sse2.h"

#if defined(__SSE2__)

#include "exactmath/lanes_sse2.h"
#include "exactmath/sin_cos_lanes.h"

namespace {

// The quick form's table fields gathered at the signed indexes in the lanes' low words.
struct SinCosSse2 : exactmath::Sse2Lanes {
    struct Index {
        int32_t lane0, lane1;
    };
    // The 8-byte shift brings lane 1's low word down; j = -201 gives index 0, j = 201 gives 8 *
    // 402 = 3216.
    static Index roleIndex(V v) {
        constexpr int32_t kMiddle = exactmath::quick::kLastIndex;
        const __m128i bits = _mm_castpd_si128(v);
        return {8 * (kMiddle + _mm_cvtsi128_si32(bits)), 8 * (kMiddle + _mm_cvtsi128_si32(_mm_srli_si128(bits, 8)))};
    }
    // _mm_set_pd takes the upper lane first.
    static V gather(const double* field, Index index) { return _mm_set_pd(field[index.lane1], field[index.lane0]); }
};

}  // namespace

SinCosPair exactSinCosPair(__m128d x) {
    const exactmath::SinCosLanes<SinCosSse2> both = exactmath::exactSinCosLanes<SinCosSse2>(x);
    return {both.sine, both.cosine};
}

#endif
