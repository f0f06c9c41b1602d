// RedEyeReduction sixteen pixels at a time, with byte shuffles taking each channel into
// 16-bit lanes and the new reds back. Compiled with AVX2 enabled; run only where the
// processor has it.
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
constexpr int32_t kHalfPixels = 4;
constexpr int32_t kHalfBytes = 16;
constexpr int32_t kNone = -1;

// The pixels of a group sit in two vectors, four pixels to each 128-bit half: 0-3 and
// 4-7 in the first, 8-11 and 12-15 in the second. Shuffled into 16-bit lanes, a half of
// the first vector fills lanes 0-3 of its half, the same half of the second lanes 4-7:
// lanes 0-7 hold pixels 0-3 and 8-11, lanes 8-15 pixels 4-7 and 12-15, for every channel.
// A byte shuffle does the same in both halves; -1 makes a zero.
struct Shuffle {
    alignas(32) int8_t bytes[2 * kHalfBytes];
};

constexpr Shuffle noBytes() {
    Shuffle shuffle{};
    for (int8_t& byte : shuffle.bytes) byte = kNone;
    return shuffle;
}

// Byte `lowLanesByte` of each of four pixels into the low bytes of lanes 0-3, and byte
// `highLanesByte` into lanes 4-7; kNone leaves those lanes 0.
constexpr Shuffle pixelBytesToLanes(int32_t pixelBytes, int32_t lowLanesByte, int32_t highLanesByte) {
    Shuffle shuffle = noBytes();
    for (int32_t half = 0; half < 2; ++half) {
        for (int32_t pixel = 0; pixel < kHalfPixels; ++pixel) {
            int8_t* lanes = shuffle.bytes + kHalfBytes * half + 2 * pixel;
            if (lowLanesByte != kNone) lanes[0] = static_cast<int8_t>(pixelBytes * pixel + lowLanesByte);
            if (highLanesByte != kNone)
                lanes[2 * kHalfPixels] = static_cast<int8_t>(pixelBytes * pixel + highLanesByte);
        }
    }
    return shuffle;
}

// The low bytes of lanes firstLane to firstLane + 3 into byte 2 of four pixels.
constexpr Shuffle lanesToThirdBytes(int32_t pixelBytes, int32_t firstLane) {
    Shuffle shuffle = noBytes();
    for (int32_t half = 0; half < 2; ++half) {
        for (int32_t pixel = 0; pixel < kHalfPixels; ++pixel) {
            shuffle.bytes[kHalfBytes * half + pixelBytes * pixel + 2] = static_cast<int8_t>(2 * (firstLane + pixel));
        }
    }
    return shuffle;
}

// All ones in byte `byte` of four pixels.
constexpr Shuffle bytesOfPixels(int32_t pixelBytes, int32_t byte) {
    Shuffle shuffle{};
    for (int32_t half = 0; half < 2; ++half) {
        for (int32_t pixel = 0; pixel < kHalfPixels; ++pixel)
            shuffle.bytes[kHalfBytes * half + pixelBytes * pixel + byte] = kNone;
    }
    return shuffle;
}

template <int32_t kPixelBytes>
struct PixelShuffles {
    static constexpr Shuffle kBlueGreen = pixelBytesToLanes(kPixelBytes, 0, 1);
    static constexpr Shuffle kThirdToLowLanes = pixelBytesToLanes(kPixelBytes, 2, kNone);
    static constexpr Shuffle kThirdToHighLanes = pixelBytesToLanes(kPixelBytes, kNone, 2);
    static constexpr Shuffle kLowLanesToThird = lanesToThirdBytes(kPixelBytes, 0);
    static constexpr Shuffle kHighLanesToThird = lanesToThirdBytes(kPixelBytes, kHalfPixels);
    static constexpr Shuffle kThirdBytes = bytesOfPixels(kPixelBytes, 2);
    static constexpr Shuffle kFourthBytes = bytesOfPixels(kPixelBytes, 3);
};

__m256i lanes(const Shuffle& shuffle) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle.bytes));
}

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Eight pixels from `pixels`, four to each half. The halves of 3-byte pixels end with
// the four bytes that follow their pixels.
template <int32_t kPixelBytes>
__m256i eightPixels(const uint8_t* pixels) {
    if constexpr (kPixelBytes == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(pixels)), load16(pixels + kThreeBytes * kHalfPixels),
                                   1);
}

// The reverse of eightPixels: of 3-byte pixels, the second half's store puts back the
// four bytes that follow the first half's pixels.
template <int32_t kPixelBytes>
void storeEightPixels(uint8_t* pixels, __m256i eight) {
    if constexpr (kPixelBytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), eight);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(eight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + kThreeBytes * kHalfPixels),
                         _mm256_extracti128_si256(eight, 1));
    }
}

// The sixteen pixels of a group.
struct Group {
    __m256i first;
    __m256i second;
};

template <int32_t kPixelBytes>
Group groupAt(const uint8_t* pixels) {
    return {eightPixels<kPixelBytes>(pixels), eightPixels<kPixelBytes>(pixels + kPixelBytes * 2 * kHalfPixels)};
}

template <int32_t kPixelBytes>
__m256i thirdBytesOf(Group group) {
    typedef PixelShuffles<kPixelBytes> Shuffles;
    return _mm256_or_si256(_mm256_shuffle_epi8(group.first, lanes(Shuffles::kThirdToLowLanes)),
                           _mm256_shuffle_epi8(group.second, lanes(Shuffles::kThirdToHighLanes)));
}

// Pixels with the new reds and, for 4-byte pixels, the result's own fourth bytes.
template <int32_t kPixelBytes>
__m256i withReds(__m256i pixels, __m256i reds, const Shuffle& redsToPixels, const uint8_t* result) {
    typedef PixelShuffles<kPixelBytes> Shuffles;
    if constexpr (kPixelBytes == 4) {
        pixels = _mm256_blendv_epi8(pixels, eightPixels<4>(result), lanes(Shuffles::kFourthBytes));
    }
    return _mm256_blendv_epi8(pixels, _mm256_shuffle_epi8(reds, lanes(redsToPixels)), lanes(Shuffles::kThirdBytes));
}

template <int32_t kPixelBytes, uint32_t kMaskStep>
void correctPixelGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                        int32_t threshold) {
    typedef PixelShuffles<kPixelBytes> Shuffles;
    constexpr int32_t kSecond = kPixelBytes * 2 * kHalfPixels;
    const __m256i lanesThreshold = _mm256_set1_epi16(static_cast<short>(threshold));
    for (; groups > 0; --groups, source += kPixelBytes * kGroupPixels, mask += kMaskStep * kGroupPixels,
                       result += kPixelBytes * kGroupPixels) {
        const Group pixels = groupAt<kPixelBytes>(source);
        const __m256i firstBlueGreen = _mm256_shuffle_epi8(pixels.first, lanes(Shuffles::kBlueGreen));
        const __m256i secondBlueGreen = _mm256_shuffle_epi8(pixels.second, lanes(Shuffles::kBlueGreen));
        const __m256i selected =
            _mm256_cmpeq_epi16(thirdBytesOf<kMaskStep>(groupAt<kMaskStep>(mask)), _mm256_setzero_si256());
        const __m256i reds = correctedReds<Avx2Ops>(_mm256_unpacklo_epi64(firstBlueGreen, secondBlueGreen),
                                                    _mm256_unpackhi_epi64(firstBlueGreen, secondBlueGreen),
                                                    thirdBytesOf<kPixelBytes>(pixels), selected, lanesThreshold);
        storeEightPixels<kPixelBytes>(result,
                                      withReds<kPixelBytes>(pixels.first, reds, Shuffles::kLowLanesToThird, result));
        storeEightPixels<kPixelBytes>(
            result + kSecond,
            withReds<kPixelBytes>(pixels.second, reds, Shuffles::kHighLanesToThird, result + kSecond));
    }
}

// A group of 3-byte pixels, or under a 24-bit mask, loads the two pixels after it.
template <int32_t kBytes, uint32_t kMaskStep>
struct Avx2Form {
    static constexpr int32_t kGroup = kGroupPixels;
    static constexpr int32_t kPixelBytes = kBytes;
    static constexpr int32_t kMaskBytes = kMaskStep;
    static constexpr int32_t kPixelsReadPast = kBytes == 3 || kMaskStep == 3 ? 2 : 0;
    static void correctGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                              int32_t threshold) {
        correctPixelGroups<kBytes, kMaskStep>(source, mask, result, groups, threshold);
    }
};

}  // namespace

template <uint32_t kPixelBytes, uint32_t kMaskStep>
void redEyeRowBytesAvx2(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold) {
    correctRowInGroups<Avx2Form<kPixelBytes, kMaskStep>>(source, mask, result, width, threshold);
}

template void redEyeRowBytesAvx2<3, 3>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
template void redEyeRowBytesAvx2<3, 4>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
template void redEyeRowBytesAvx2<4, 3>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
template void redEyeRowBytesAvx2<4, 4>(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
