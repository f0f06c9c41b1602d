/*
 * Supplies the SSE2 operations for Twirl's mirrored row walk and runs it. TwirlSse2 extends
 * Sse2Lanes with the sine and cosine of two turns and with a sample that works a pixel's four
 * channels as two vectors of two doubles. The walk stores the turns of a block before it samples
 * that block's pixels.
 */
#include "swirlwork/distortion.h"

#if FILTERS_SSE2

#include <emmintrin.h>

#include "exactmath/lanes_sse2.h"
#include "exactmath/sin_cos_sse2.h"
#include "swirlwork/twirl_mirrored_row.h"

namespace {

using twirlrows::kPixelBytes;

// The four channels of one pixel as doubles: bytes 0 and 1, bytes 2 and 3.
struct Channels {
    __m128d low;
    __m128d high;
};

// Both pixels of a pair, each as its channels.
void channelsOf(__m128i pair, Channels& first, Channels& second) {
    // Interleaving with zeros widens without a sign, so byte 200 stays 200. The low four words are
    // the first pixel, the high four the second.
    const __m128i words = _mm_unpacklo_epi8(pair, _mm_setzero_si128());
    const __m128i firstInts = _mm_unpacklo_epi16(words, _mm_setzero_si128());
    const __m128i secondInts = _mm_unpackhi_epi16(words, _mm_setzero_si128());
    // _mm_cvtepi32_pd converts only the two low ints, so the shift by 8 bytes brings channels 2
    // and 3 down for the second call.
    first = {_mm_cvtepi32_pd(firstInts), _mm_cvtepi32_pd(_mm_srli_si128(firstInts, 8))};
    second = {_mm_cvtepi32_pd(secondInts), _mm_cvtepi32_pd(_mm_srli_si128(secondInts, 8))};
}

// twirlSample's formula on two channels.
__m128d sampled(__m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d fu, __m128d fv) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d restU = _mm_sub_pd(one, fu);
    const __m128d top = _mm_add_pd(_mm_mul_pd(p00, restU), _mm_mul_pd(p10, fu));
    const __m128d bottom = _mm_add_pd(_mm_mul_pd(p01, restU), _mm_mul_pd(p11, fu));
    // Same grouping as twirlSample, since another order could round differently and change the
    // truncated byte.
    return _mm_add_pd(_mm_mul_pd(top, _mm_sub_pd(one, fv)), _mm_mul_pd(bottom, fv));
}

struct TwirlSse2 : exactmath::Sse2Lanes {
    static void sinCos(V x, V& sine, V& cosine) {
        const SinCosPair both = exactSinCosPair(x);
        sine = both.sine;
        cosine = both.cosine;
    }

    static void sample(const PassRows& rows, int32_t iu, int32_t iv, double fractionU, double fractionV, uint8_t* out) {
        const __m128d fu = _mm_set1_pd(fractionU);
        const __m128d fv = _mm_set1_pd(fractionV);
        Channels p00, p10, p01, p11;
        const twirlrows::Neighbours neighbours = twirlrows::neighboursOf(rows, iu, iv);
        channelsOf(neighbours.upper, p00, p10);
        channelsOf(neighbours.lower, p01, p11);
        const __m128i low = _mm_cvttpd_epi32(sampled(p00.low, p10.low, p01.low, p11.low, fu, fv));
        const __m128i high = _mm_cvttpd_epi32(sampled(p00.high, p10.high, p01.high, p11.high, fu, fv));
        // Each conversion leaves its two ints in the low half, so joining the low halves puts
        // channels 0 to 3 in order.
        const __m128i ints = _mm_unpacklo_epi64(low, high);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
        const uint32_t pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out, &pixel, kPixelBytes);
    }
};

}  // namespace

void twirlRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    twirlrows::mirroredRow<TwirlSse2>(geometry.twirl, rows, y);
}

#endif
