#pragma once

// Two doubles in one SSE2 register, and the plain IEEE operations on them lane by lane:
// the vocabulary the vector templates (exactSinCosLanes, the rows of Twirl and
// SurfaceWave) are written against. A file that needs more operations derives its own
// record from this one. Internal to every file that includes it, so that no two
// differently compiled files share a definition.

#include <emmintrin.h>

#include <cstdint>

namespace exactmath {
namespace {

struct Sse2Lanes {
    using V = __m128d;
    static constexpr int kLanes = 2;

    static V set1(double d) { return _mm_set1_pd(d); }
    static V sequence(int32_t first) { return _mm_set_pd(first + 1, first); }  // first, first + 1

    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static V sqrt(V a) { return _mm_sqrt_pd(a); }

    static V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static V bitAndNot(V a, V b) { return _mm_andnot_pd(a, b); }  // ~a & b
    static V bitXor(V a, V b) { return _mm_xor_pd(a, b); }

    // Comparisons give all ones in the lanes where they hold.
    static V equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static V less(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V notLess(V a, V b) { return _mm_cmpge_pd(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static int mask(V v) { return _mm_movemask_pd(v); }  // bit i for lane i's sign
    static V where(V mask, V ifSet, V otherwise) {
        return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
    }
    // All ones in the lanes whose integer bits have `bit` set.
    static V bitSet(V v, int32_t bit) {
        const __m128i bits = _mm_and_si128(_mm_castpd_si128(v), _mm_set1_epi32(bit));
        const __m128i set = _mm_cmpeq_epi32(bits, _mm_set1_epi32(bit));
        return _mm_castsi128_pd(_mm_shuffle_epi32(set, _MM_SHUFFLE(2, 2, 0, 0)));
    }

    // Each lane truncated to a whole number; every lane lies within the int32 range.
    static V truncated(V v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
    static void storeTruncated(int32_t* whole, V v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(whole), _mm_cvttpd_epi32(v));
    }

    static V load(const double* aligned) { return _mm_load_pd(aligned); }
    static void store(double* aligned, V v) { _mm_store_pd(aligned, v); }
    static V loadUnaligned(const double* d) { return _mm_loadu_pd(d); }
    static void storeUnaligned(double* d, V v) { _mm_storeu_pd(d, v); }
    // table[index[i]] in lane i.
    static V gather(const double* table, const int32_t* index) { return _mm_set_pd(table[index[1]], table[index[0]]); }
};

}  // namespace
}  // namespace exactmath
