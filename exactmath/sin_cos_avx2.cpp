/*
 * Runs the shared sine and cosine template on four doubles in one AVX2 register, adding table
 * lookup by gather to the plain lane operations; empty unless the compiler targets AVX2.
 */
#include "exactmath/sin_cos_avx2.h"

#if defined(__AVX2__)

#include "exactmath/lanes_avx2.h"
#include "exactmath/sin_cos_lanes.h"

namespace {

// The quick form's table fields gathered at the signed indexes in the lanes' low words.
struct SinCosAvx2 : exactmath::Avx2Lanes {
    using Index = __m128i;
    static Index roleIndex(V v) {
        const __m256i lowWords =
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
        // Adding kLastIndex moves index -kLastIndex to row 0; the shift then counts eight doubles
        // a row, so -kLastIndex + 2 gives 16.
        const __m128i middle = _mm_set1_epi32(exactmath::quick::kLastIndex);
        return _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(lowWords), middle), 3);
    }
    static V gather(const double* field, Index index) {
        const V all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), field, index, all, 8);
    }
};

}  // namespace

SinCosQuad exactSinCosQuad(__m256d x) {
    const exactmath::SinCosLanes<SinCosAvx2> both = exactmath::exactSinCosLanes<SinCosAvx2>(x);
    return {both.sine, both.cosine};
}

#endif
