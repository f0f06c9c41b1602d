#pragma once

// Four doubles in one AVX2 register, and the plain IEEE operations on them lane by lane:
// the vocabulary the vector templates (exactSinCosLanes, the rows of Twirl and
// SurfaceWave) are written against. A file that needs more operations derives its own
// record from this one. For files compiled with AVX2 only, and internal to each of them,
// so that no two differently compiled files share a definition.

#if !defined(__AVX2__)
#error "lanes_avx2.h belongs only in files compiled for AVX2"
#endif

#include <immintrin.h>

#include <cstdint>

namespace exactmath {
namespace {

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int kLanes = 4;

    static V set1(double d) { return _mm256_set1_pd(d); }
    static V sequence(int32_t first) {  // first, first + 1, ...
        return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first), _mm_set_epi32(3, 2, 1, 0)));
    }

    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_pd(a); }

    static V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm256_andnot_pd(a, b); }  // ~a & b
    static V bitXor(V a, V b) { return _mm256_xor_pd(a, b); }

    // Comparisons give all ones in the lanes where they hold.
    static V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V notLess(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static V greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static int mask(V v) { return _mm256_movemask_pd(v); }  // bit i for lane i's sign
    static V where(V mask, V ifSet, V otherwise) { return _mm256_blendv_pd(otherwise, ifSet, mask); }
    // All ones in the lanes whose integer bits have `bit` set.
    static V bitSet(V v, int32_t bit) {
        const __m256i wanted = _mm256_set1_epi64x(bit);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(v), wanted), wanted));
    }

    // Each lane truncated to a whole number; every lane lies within the int32 range.
    static V truncated(V v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
    static void storeTruncated(int32_t* whole, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(whole), _mm256_cvttpd_epi32(v));
    }

    static V load(const double* aligned) { return _mm256_load_pd(aligned); }
    static void store(double* aligned, V v) { _mm256_store_pd(aligned, v); }
    static V loadUnaligned(const double* d) { return _mm256_loadu_pd(d); }
    static void storeUnaligned(double* d, V v) { _mm256_storeu_pd(d, v); }
    // table[index[i]] in lane i.
    static V gather(const double* table, const int32_t* index) {
        return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
    }
};

}  // namespace
}  // namespace exactmath
