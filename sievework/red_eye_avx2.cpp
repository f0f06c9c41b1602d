// RedEyeReduction's 24-bit rows, sixteen pixels at a time, with byte shuffles taking
// each channel into 16-bit lanes and the new reds back. Compiled with AVX2 enabled; run
// only where the processor has it.
#include <immintrin.h>

#include "sievework/red_eye.h"
#include "sievework/red_eye_lanes.h"

namespace {

struct Avx2Ops {
    typedef __m256i Lanes;
    static __m256i broadcast(uint16_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static __m256i multiplyHigh(__m256i a, __m256i b) { return _mm256_mulhi_epu16(a, b); }
    static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
    static __m256i smaller(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
    static __m256i larger(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
    static __m256i andNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
    static __m256i select(__m256i where, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, where); }
};

constexpr int32_t kGroupPixels = 16;
constexpr int32_t kQuad = 4;

// A byte shuffle, the same in both 128-bit halves; -1 gives a zero byte.
__m256i inBothHalves(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8, char b9, char b10,
                     char b11, char b12, char b13, char b14, char b15) {
    return _mm256_broadcastsi128_si256(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

constexpr char kNone = -1;

// The pixels of a group sit in two vectors, four pixels to each 128-bit half: 0-3 and
// 4-7 in the first, 8-11 and 12-15 in the second. Shuffled into 16-bit lanes, a half of
// the first vector fills lanes 0-3 of its half, the same half of the second lanes 4-7:
// lanes 0-7 hold pixels 0-3 and 8-11, lanes 8-15 pixels 4-7 and 12-15, for every channel.

// Bytes 0 and 1 of four 3-byte pixels, in lanes 0-3 and 4-7.
__m256i firstTwoOfThree() {
    return inBothHalves(0, kNone, 3, kNone, 6, kNone, 9, kNone, 1, kNone, 4, kNone, 7, kNone, 10, kNone);
}

// Byte 2 of four 3-byte pixels, in lanes 0-3 or 4-7.
__m256i thirdOfThree(bool upperLanes) {
    return upperLanes ? inBothHalves(kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 2, kNone, 5, kNone, 8,
                                     kNone, 11, kNone)
                      : inBothHalves(2, kNone, 5, kNone, 8, kNone, 11, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                     kNone, kNone);
}

// Byte 2 of four 4-byte pixels, in lanes 0-3 or 4-7.
__m256i thirdOfFour(bool upperLanes) {
    return upperLanes ? inBothHalves(kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 2, kNone, 6, kNone, 10,
                                     kNone, 14, kNone)
                      : inBothHalves(2, kNone, 6, kNone, 10, kNone, 14, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                     kNone, kNone);
}

// The low bytes of lanes 0-3 or 4-7 as the third bytes of four 3-byte pixels.
__m256i lanesToThirdOfThree(bool upperLanes) {
    return upperLanes ? inBothHalves(kNone, kNone, 8, kNone, kNone, 10, kNone, kNone, 12, kNone, kNone, 14, kNone,
                                     kNone, kNone, kNone)
                      : inBothHalves(kNone, kNone, 0, kNone, kNone, 2, kNone, kNone, 4, kNone, kNone, 6, kNone, kNone,
                                     kNone, kNone);
}

// All ones in the third bytes of four 3-byte pixels.
__m256i thirdBytes() {
    return inBothHalves(0, 0, kNone, 0, 0, kNone, 0, 0, kNone, 0, 0, kNone, 0, 0, 0, 0);
}

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Eight 3-byte pixels from `pixels`, four to each half. Each half's last four bytes are
// the bytes that follow its pixels.
__m256i twoQuads(const uint8_t* pixels) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(pixels)), load16(pixels + kThreeBytes * kQuad), 1);
}

// The reverse of twoQuads: the second half's store puts back the four bytes that follow
// the first half's pixels.
void storeTwoQuads(uint8_t* pixels, __m256i quads) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(quads));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + kThreeBytes * kQuad), _mm256_extracti128_si256(quads, 1));
}

// All ones in the lanes of the group's pixels whose mask pixel has byte 2 at 0.
template <uint32_t kMaskStep>
__m256i selectedLanes(const uint8_t* mask) {
    __m256i first;
    __m256i second;
    __m256i thirdBytes;
    if constexpr (kMaskStep == 3) {
        first = twoQuads(mask);
        second = twoQuads(mask + kThreeBytes * 2 * kQuad);
        thirdBytes = _mm256_or_si256(_mm256_shuffle_epi8(first, thirdOfThree(false)),
                                     _mm256_shuffle_epi8(second, thirdOfThree(true)));
    } else {
        first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
        second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + 4 * 2 * kQuad));
        thirdBytes = _mm256_or_si256(_mm256_shuffle_epi8(first, thirdOfFour(false)),
                                     _mm256_shuffle_epi8(second, thirdOfFour(true)));
    }
    return _mm256_cmpeq_epi16(thirdBytes, _mm256_setzero_si256());
}

template <uint32_t kMaskStep>
void correctThreeByteGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                            int32_t threshold) {
    const __m256i lanesThreshold = _mm256_set1_epi16(static_cast<short>(threshold));
    for (; groups > 0; --groups, source += kThreeBytes * kGroupPixels, mask += kMaskStep * kGroupPixels,
                       result += kThreeBytes * kGroupPixels) {
        const __m256i first = twoQuads(source);
        const __m256i second = twoQuads(source + kThreeBytes * 2 * kQuad);
        const __m256i firstTwo = _mm256_shuffle_epi8(first, firstTwoOfThree());
        const __m256i secondTwo = _mm256_shuffle_epi8(second, firstTwoOfThree());
        const __m256i blue = _mm256_unpacklo_epi64(firstTwo, secondTwo);
        const __m256i green = _mm256_unpackhi_epi64(firstTwo, secondTwo);
        const __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(first, thirdOfThree(false)),
                                            _mm256_shuffle_epi8(second, thirdOfThree(true)));
        const __m256i reds = correctedReds<Avx2Ops>(blue, green, red, selectedLanes<kMaskStep>(mask), lanesThreshold);
        storeTwoQuads(result,
                      _mm256_blendv_epi8(first, _mm256_shuffle_epi8(reds, lanesToThirdOfThree(false)), thirdBytes()));
        storeTwoQuads(result + kThreeBytes * 2 * kQuad,
                      _mm256_blendv_epi8(second, _mm256_shuffle_epi8(reds, lanesToThirdOfThree(true)), thirdBytes()));
    }
}

// A group's last loads reach the two pixels after it.
struct Avx2ThreeByteForm {
    static constexpr int32_t kGroup = kGroupPixels;
    static constexpr int32_t kPixelsReadPast = 2;
    template <uint32_t kMaskStep>
    static void correctGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                              int32_t threshold) {
        correctThreeByteGroups<kMaskStep>(source, mask, result, groups, threshold);
    }
};

}  // namespace

template <uint32_t kMaskStep>
void redEyeThreeByteRowAvx2(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width,
                            int32_t threshold) {
    correctThreeByteRow<Avx2ThreeByteForm, kMaskStep>(source, mask, result, width, threshold);
}

template void redEyeThreeByteRowAvx2<3>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
template void redEyeThreeByteRowAvx2<4>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
