#include "exactmath/sin_cos_sse2.h"

#if defined(__SSE2__)

#include "exactmath/sin_cos_lanes.h"

namespace {

struct Sse2 {
    using V = __m128d;
    static constexpr int kLanes = 2;
    static V set1(double d) { return _mm_set1_pd(d); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_pd(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static V less(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V notLess(V a, V b) { return _mm_cmpge_pd(a, b); }
    static int mask(V v) { return _mm_movemask_pd(v); }
    static V load(const double* d) { return _mm_load_pd(d); }
    static void store(double* d, V v) { _mm_store_pd(d, v); }
    static V bitSet(V v, int32_t bit) {
        const __m128i bits = _mm_and_si128(_mm_castpd_si128(v), _mm_set1_epi32(bit));
        const __m128i set = _mm_cmpeq_epi32(bits, _mm_set1_epi32(bit));
        return _mm_castsi128_pd(_mm_shuffle_epi32(set, _MM_SHUFFLE(2, 2, 0, 0)));
    }
    struct Index {
        int32_t lane0, lane1;
    };
    static Index tableIndex(V v) {
        const __m128i bits = _mm_castpd_si128(v);
        return {4 * (_mm_cvtsi128_si32(bits) & 0xFF), 4 * (_mm_cvtsi128_si32(_mm_srli_si128(bits, 8)) & 0xFF)};
    }
    static V gather(const double* field, Index index) { return _mm_set_pd(field[index.lane1], field[index.lane0]); }
};

}  // namespace

SinCosPair exactSinCosPair(__m128d x) {
    const exactmath::SinCosLanes<Sse2> both = exactmath::exactSinCosLanes<Sse2>(x);
    return {both.sine, both.cosine};
}

#endif
