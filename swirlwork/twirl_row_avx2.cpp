/*
 * Supplies the AVX2 operations for Twirl's mirrored row walk and runs it. TwirlAvx2 extends
 * Avx2Lanes with the sine and cosine of a vector of turns, which the walk stores for a whole
 * block, and with the sample it then takes for each pixel inside the ellipse. Without __AVX2__
 * nothing here is defined.
 */
#include "swirlwork/distortion.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "exactmath/lanes_avx2.h"
#include "exactmath/sin_cos_avx2.h"
#include "swirlwork/twirl_mirrored_row.h"

namespace {

using twirlrows::kPixelBytes;

// The four channels of the low pixel of `pixels` as doubles.
__m256d channelsOf(__m128i pixels) {
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(pixels));
}

struct TwirlAvx2 : exactmath::Avx2Lanes {
    static void sinCos(V x, V& sine, V& cosine) {
        const SinCosQuad both = exactSinCosQuad(x);
        sine = both.sine;
        cosine = both.cosine;
    }

    // All four channels in the lanes of one vector.
    static void sample(const PassRows& rows, int32_t iu, int32_t iv, double fractionU, double fractionV, uint8_t* out) {
        const __m256d fu = _mm256_set1_pd(fractionU);
        const __m256d fv = _mm256_set1_pd(fractionV);
        const twirlrows::Neighbours neighbours = twirlrows::neighboursOf(rows, iu, iv);
        const __m128i upper = neighbours.upper;
        const __m128i lower = neighbours.lower;
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d restU = _mm256_sub_pd(one, fu);
        // The shift by 4 bytes brings the pair's second pixel, the neighbour at iu + 1, down to
        // where channelsOf reads.
        const __m256d top = _mm256_add_pd(_mm256_mul_pd(channelsOf(upper), restU),
                                          _mm256_mul_pd(channelsOf(_mm_srli_si128(upper, 4)), fu));
        const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(channelsOf(lower), restU),
                                             _mm256_mul_pd(channelsOf(_mm_srli_si128(lower, 4)), fu));
        // Multiplies and adds stay separate, as in twirlSample: a fused operation rounds once
        // instead of twice and could change a byte.
        const __m256d value = _mm256_add_pd(_mm256_mul_pd(top, _mm256_sub_pd(one, fv)), _mm256_mul_pd(bottom, fv));
        // Truncates as twirlSample's cast does; the packs then narrow the four ints to the lowest
        // four bytes.
        const __m128i ints = _mm256_cvttpd_epi32(value);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
        const uint32_t pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out, &pixel, kPixelBytes);
    }
};

}  // namespace

void twirlRowAvx2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    twirlrows::mirroredRow<TwirlAvx2>(geometry.twirl, rows, y);
}

#endif
