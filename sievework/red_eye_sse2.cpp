// RedEyeReduction on 32-bit rows, eight pixels at a time in 16-bit lanes. The weighted
// red and blue and the corrected red are each a multiply by a constant and a shift by
// 16, chosen so that they truncate exactly as the functions in the header for every
// value they can meet; the checks below compare all of them at compile time.
#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>

#include "sievework/red_eye.h"

namespace {

constexpr int32_t kGroup = 8;
constexpr uint16_t kRedMultiplier = 33640;
constexpr uint16_t kBlueMultiplier = 12668;
constexpr uint16_t kCorrectionMultiplier = 63835;

constexpr int32_t highHalfOfProduct(int32_t value, uint16_t multiplier) {
    return (value * multiplier) >> 16;
}

constexpr bool multiplierMatches(uint16_t multiplier, int32_t values, int32_t (*exact)(int32_t)) {
    for (int32_t value = 0; value < values; ++value) {
        if (highHalfOfProduct(value, multiplier) != exact(value)) return false;
    }
    return true;
}

constexpr int32_t cappedCorrection(int32_t greenPlusWeightedBlue) {
    const int32_t red = highHalfOfProduct(greenPlusWeightedBlue, kCorrectionMultiplier);
    return red < 255 ? red : 255;
}

constexpr bool correctionMatches() {
    for (int32_t sum = 0; sum < 256 + kLargestWeightedBlue; ++sum) {
        if (cappedCorrection(sum) != redEyeCorrectedRed(sum)) return false;
    }
    return true;
}

static_assert(multiplierMatches(kRedMultiplier, 256, redEyeWeightedRed), "weighted reds must truncate exactly");
static_assert(multiplierMatches(kBlueMultiplier, 256, redEyeWeightedBlue), "weighted blues must truncate exactly");
static_assert(correctionMatches(), "corrected reds must truncate exactly");

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Byte `byte` of each of the eight 4-byte pixels at `pixels`, in 16-bit lanes.
__m128i byteOfEight(const uint8_t* pixels, int byte) {
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i first = _mm_and_si128(_mm_srli_epi32(load16(pixels), 8 * byte), low);
    const __m128i second = _mm_and_si128(_mm_srli_epi32(load16(pixels + 16), 8 * byte), low);
    return _mm_packs_epi32(first, second);
}

// All ones in the 16-bit lanes of the eight pixels whose mask pixel has byte 2 at 0.
// A 24-bit mask's third bytes sit at every third byte: their zero bits are picked out
// of the zero bits of all 24 bytes.
template <uint32_t kMaskStep>
__m128i selectedLanes(const uint8_t* mask) {
    if (kMaskStep == 4) return _mm_cmpeq_epi16(byteOfEight(mask, 2), _mm_setzero_si128());
    const __m128i zero = _mm_setzero_si128();
    const uint32_t zeroBytes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(mask), zero))) |
                               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(mask + 8), zero))) << 8;
    const __m128i all = _mm_set1_epi32(static_cast<int>(zeroBytes));
    const __m128i firstBits = _mm_setr_epi32(1 << 2, 1 << 5, 1 << 8, 1 << 11);
    const __m128i secondBits = _mm_setr_epi32(1 << 14, 1 << 17, 1 << 20, 1 << 23);
    return _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(all, firstBits), firstBits),
                           _mm_cmpeq_epi32(_mm_and_si128(all, secondBits), secondBits));
}

// The reds of eight pixels after correction, in 16-bit lanes.
__m128i correctedReds(__m128i blue, __m128i green, __m128i red, __m128i selected, __m128i threshold) {
    const __m128i weightedRed = _mm_mulhi_epu16(red, _mm_set1_epi16(static_cast<short>(kRedMultiplier)));
    const __m128i weightedBlue = _mm_mulhi_epu16(blue, _mm_set1_epi16(static_cast<short>(kBlueMultiplier)));
    const __m128i lifted = _mm_add_epi16(weightedRed, threshold);
    const __m128i outdone = _mm_or_si128(_mm_cmpgt_epi16(green, lifted), _mm_cmpgt_epi16(weightedBlue, lifted));
    const __m128i replaced = _mm_andnot_si128(outdone, selected);
    const __m128i correction =
        _mm_min_epi16(_mm_mulhi_epu16(_mm_add_epi16(green, weightedBlue),
                                      _mm_set1_epi16(static_cast<short>(kCorrectionMultiplier))),
                      _mm_set1_epi16(255));
    return _mm_or_si128(_mm_and_si128(replaced, correction), _mm_andnot_si128(replaced, red));
}

// Four result pixels: blue and green from the source, the new red, and the result's own
// fourth byte.
void storeFour(const uint8_t* source, __m128i reds, uint8_t* result) {
    const __m128i kept = _mm_or_si128(_mm_and_si128(load16(source), _mm_set1_epi32(0xffff)),
                                      _mm_and_si128(load16(result), _mm_set1_epi32(static_cast<int>(0xff000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result), _mm_or_si128(kept, _mm_slli_epi32(reds, 16)));
}

template <uint32_t kMaskStep>
void correctFourByteRow(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width,
                        int32_t threshold) {
    const __m128i lanesThreshold = _mm_set1_epi16(static_cast<short>(threshold));
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup, source += 4 * kGroup, mask += kMaskStep * kGroup, result += 4 * kGroup) {
        const __m128i reds = correctedReds(byteOfEight(source, 0), byteOfEight(source, 1), byteOfEight(source, 2),
                                           selectedLanes<kMaskStep>(mask), lanesThreshold);
        storeFour(source, _mm_unpacklo_epi16(reds, _mm_setzero_si128()), result);
        storeFour(source + 16, _mm_unpackhi_epi16(reds, _mm_setzero_si128()), result + 16);
    }
    for (; x < width; ++x, source += 4, mask += kMaskStep, result += 4) correctRedEye(mask, source, result, threshold);
}

}  // namespace

void redEyeRowSse2(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables) {
    if (rows.source.bytesPerPixel != 4) {
        redEyeRowTables(rows, y, threshold, tables);
        return;
    }
    const uint8_t* source = rowOf(rows.source, y);
    const uint8_t* mask = rowOf(rows.mask, y);
    uint8_t* result = rowOf(rows.result, y);
    (rows.mask.bytesPerPixel == 4 ? correctFourByteRow<4> : correctFourByteRow<3>)(source, mask, result, rows.width,
                                                                                   threshold);
}

#endif
