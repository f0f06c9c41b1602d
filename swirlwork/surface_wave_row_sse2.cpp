// SurfaceWave's row with its pairs found two pixels at a time.
#include "frame/pass_choice.h"

#if FILTERS_SSE2

#include <emmintrin.h>

#include "swirlwork/surface_wave_lanes.h"

namespace {

struct Sse2Lanes {
    typedef __m128d Doubles;
    static constexpr int32_t kCount = 2;
    static __m128d broadcast(double value) { return _mm_set1_pd(value); }
    static __m128d ramp(int32_t first) { return _mm_set_pd(first + 1, first); }
    static __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
    static __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
    static __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
    static __m128d div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
    static __m128d sqrt(__m128d a) { return _mm_sqrt_pd(a); }
    static __m128d negated(__m128d a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    static __m128d greater(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
    static __m128d less(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
    static __m128d bothTrue(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
    // Bit k set where lane k's sign is, as in a true comparison.
    static int32_t signs(__m128d a) { return _mm_movemask_pd(a); }
    // Each lane truncated to a whole number; every lane lies within the int32 range.
    static __m128d truncated(__m128d a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
    static void storeTruncated(__m128d a, int32_t* lanes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), _mm_cvttpd_epi32(a));
    }
    static void store(double* lanes, __m128d a) { _mm_storeu_pd(lanes, a); }
    static __m128d gather(const double* table, const int32_t* index) {
        return _mm_set_pd(table[index[1]], table[index[0]]);
    }
};

}  // namespace

void surfaceWaveRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowInStretches(waveRowOf(geometry, rows, y), pairInLanes<Sse2Lanes>);
}

#endif
