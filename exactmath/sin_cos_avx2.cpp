#include "exactmath/sin_cos_avx2.h"

#if defined(__AVX2__)

#include "exactmath/sin_cos_lanes.h"

namespace {

struct Avx2 {
    using V = __m256d;
    static constexpr int kLanes = 4;
    static V set1(double d) { return _mm256_set1_pd(d); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    static V bitXor(V a, V b) { return _mm256_xor_pd(a, b); }
    static V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V notLess(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static int mask(V v) { return _mm256_movemask_pd(v); }
    static V load(const double* d) { return _mm256_load_pd(d); }
    static void store(double* d, V v) { _mm256_store_pd(d, v); }
    static V bitSet(V v, int32_t bit) {
        const __m256i wanted = _mm256_set1_epi64x(bit);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(v), wanted), wanted));
    }
    using Index = __m128i;
    static Index tableIndex(V v) {
        const __m256i lowWords =
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
        return _mm_slli_epi32(_mm_and_si128(_mm256_castsi256_si128(lowWords), _mm_set1_epi32(0xFF)), 2);
    }
    static V gather(const double* field, Index index) {
        const V all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), field, index, all, 8);
    }
};

}  // namespace

SinCosQuad exactSinCosQuad(__m256d x) {
    const exactmath::SinCosLanes<Avx2> both = exactmath::exactSinCosLanes<Avx2>(x);
    return {both.sine, both.cosine};
}

#endif
