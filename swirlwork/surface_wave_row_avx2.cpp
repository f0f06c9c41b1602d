// SurfaceWave's row with its pairs found four pixels at a time. Compiled with AVX2
// enabled; run only where the processor has it.
#include <immintrin.h>

#include "swirlwork/surface_wave_lanes.h"

namespace {

struct Avx2Lanes {
    typedef __m256d Doubles;
    static constexpr int32_t kCount = 4;
    static __m256d broadcast(double value) { return _mm256_set1_pd(value); }
    static __m256d ramp(int32_t first) {
        return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first), _mm_set_epi32(3, 2, 1, 0)));
    }
    static __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
    static __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
    static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    static __m256d div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
    static __m256d sqrt(__m256d a) { return _mm256_sqrt_pd(a); }
    static __m256d negated(__m256d a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static __m256d greater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static __m256d less(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static __m256d bothTrue(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
    static int32_t signs(__m256d a) { return _mm256_movemask_pd(a); }
    static __m256d truncated(__m256d a) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a)); }
    static void storeTruncated(__m256d a, int32_t* lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm256_cvttpd_epi32(a));
    }
    static void store(double* lanes, __m256d a) { _mm256_storeu_pd(lanes, a); }
    static __m256d gather(const double* table, const int32_t* index) {
        return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
    }
};

}  // namespace

void surfaceWaveRowAvx2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowInStretches(waveRowOf(geometry, rows, y), pairInLanes<Avx2Lanes>);
}
