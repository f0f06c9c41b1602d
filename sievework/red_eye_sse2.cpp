// RedEyeReduction in 16-bit lanes: 32-bit rows eight pixels at a time, 24-bit rows
// sixteen at a time, in integer arithmetic that truncates exactly as the functions in
// the header (see red_eye_lanes.h).
#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>

#include "sievework/red_eye.h"
#include "sievework/red_eye_lanes.h"

namespace {

struct Sse2Ops {
    typedef __m128i Lanes;
    static __m128i broadcast(uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static __m128i multiplyHigh(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
    static __m128i smaller(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i larger(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    static __m128i andNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
    static __m128i select(__m128i where, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(where, a), _mm_andnot_si128(where, b));
    }
};

__m128i load16(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

void store16(uint8_t* bytes, __m128i lanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lanes);
}

constexpr int32_t kFourByteGroup = 8;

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

// Four result pixels: blue and green from the source, the new red, and the result's own
// fourth byte.
void storeFour(const uint8_t* source, __m128i reds, uint8_t* result) {
    const __m128i kept = _mm_or_si128(_mm_and_si128(load16(source), _mm_set1_epi32(0xffff)),
                                      _mm_and_si128(load16(result), _mm_set1_epi32(static_cast<int>(0xff000000u))));
    store16(result, _mm_or_si128(kept, _mm_slli_epi32(reds, 16)));
}

template <uint32_t kMaskStep>
void correctFourByteRow(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold) {
    const __m128i lanesThreshold = _mm_set1_epi16(static_cast<short>(threshold));
    int32_t x = 0;
    for (; x + kFourByteGroup <= width; x += kFourByteGroup, source += 4 * kFourByteGroup,
                                        mask += kMaskStep * kFourByteGroup, result += 4 * kFourByteGroup) {
        const __m128i reds =
            correctedReds<Sse2Ops>(byteOfEight(source, 0), byteOfEight(source, 1), byteOfEight(source, 2),
                                   selectedLanes<kMaskStep>(mask), lanesThreshold);
        storeFour(source, _mm_unpacklo_epi16(reds, _mm_setzero_si128()), result);
        storeFour(source + 16, _mm_unpackhi_epi16(reds, _mm_setzero_si128()), result + 16);
    }
    for (; x < width; ++x, source += 4, mask += kMaskStep, result += 4) correctRedEye(mask, source, result, threshold);
}

// A 24-bit group is 16 pixels, 48 bytes, taken as three blocks of 16 bytes. A block is
// corrected at every byte as though that byte were a red: the 16-bit lanes of a load
// hold its even bytes low and its odd bytes high, so the loads at a block's start and
// two bytes on give each byte of the second, and the two bytes before it, in lanes of
// the same number. Only the bytes that are reds of selected pixels take the correction;
// the second load is stored with them, two bytes on.
constexpr int32_t kThreeByteGroup = 16;
constexpr int32_t kBlocks = 3;
constexpr int32_t kBlockBytes = 16;

// Lanes of the bytes that sit in the low halves and in the high halves of 16-bit lanes.
struct ByteHalves {
    __m128i low;
    __m128i high;
};

// What a block's place in its group decides: which of its bytes, stored two bytes on,
// are reds, and for a 32-bit mask, the multiplier that moves the bit of the red's pixel
// in the group's mask bits to a lane's sign bit (0 where the byte is no red).
struct ThreeByteBlock {
    alignas(16) uint8_t reds[kBlockBytes];
    alignas(16) uint16_t lowBitToSign[kBlockBytes / 2];
    alignas(16) uint16_t highBitToSign[kBlockBytes / 2];
};

constexpr ThreeByteBlock threeByteBlock(int32_t block) {
    ThreeByteBlock layout{};
    for (int32_t byte = 0; byte < kBlockBytes; ++byte) {
        const int32_t inGroup = kBlockBytes * block + 2 + byte;
        if (inGroup % kThreeBytes != 2) continue;
        layout.reds[byte] = 0xff;
        const uint16_t toSignBit = static_cast<uint16_t>(1u << (15 - inGroup / kThreeBytes));
        if (byte % 2 == 0) {
            layout.lowBitToSign[byte / 2] = toSignBit;
        } else {
            layout.highBitToSign[byte / 2] = toSignBit;
        }
    }
    return layout;
}

constexpr ThreeByteBlock kThreeByteBlocks[kBlocks] = {threeByteBlock(0), threeByteBlock(1), threeByteBlock(2)};

__m128i constantLanes(const void* lanes) {
    return _mm_load_si128(static_cast<const __m128i*>(lanes));
}

// A 32-bit mask's selection of a group's 16 pixels, pixel i in bit i of every 16-bit lane.
__m128i groupMaskBits(const uint8_t* mask) {
    const __m128i selected = _mm_packs_epi16(selectedLanes<4>(mask), selectedLanes<4>(mask + 4 * kFourByteGroup));
    return _mm_set1_epi16(static_cast<short>(_mm_movemask_epi8(selected)));
}

// All ones in the lanes of the block's bytes, stored two bytes on, that are reds of
// selected pixels. A 24-bit mask's third bytes sit where the reds do.
template <uint32_t kMaskStep>
ByteHalves selectedReds(const uint8_t* groupMask, __m128i groupBits, int32_t block) {
    const ThreeByteBlock& layout = kThreeByteBlocks[block];
    if constexpr (kMaskStep == 3) {
        const __m128i thirdBytes = load16(groupMask + kBlockBytes * block + 2);
        const __m128i selected =
            _mm_and_si128(_mm_cmpeq_epi8(thirdBytes, _mm_setzero_si128()), constantLanes(layout.reds));
        return {_mm_srai_epi16(_mm_slli_epi16(selected, 8), 8), _mm_srai_epi16(selected, 8)};
    } else {
        return {_mm_srai_epi16(_mm_mullo_epi16(groupBits, constantLanes(layout.lowBitToSign)), 15),
                _mm_srai_epi16(_mm_mullo_epi16(groupBits, constantLanes(layout.highBitToSign)), 15)};
    }
}

// One block: its reds' blues and greens come from the lanes of the load at its start,
// its reds from those of the load two bytes on.
void correctBlock(const uint8_t* source, uint8_t* result, ByteHalves selected, __m128i threshold) {
    const __m128i before = load16(source);
    const __m128i reds = load16(source + 2);
    const __m128i lowBytes = _mm_set1_epi16(0xff);
    const __m128i beforeLow = _mm_and_si128(before, lowBytes);
    const __m128i beforeHigh = _mm_srli_epi16(before, 8);
    const __m128i redsLow = _mm_and_si128(reds, lowBytes);
    const __m128i redsHigh = _mm_srli_epi16(reds, 8);
    const __m128i low = correctedReds<Sse2Ops>(beforeLow, beforeHigh, redsLow, selected.low, threshold);
    const __m128i high = correctedReds<Sse2Ops>(beforeHigh, redsLow, redsHigh, selected.high, threshold);
    store16(result + 2, _mm_or_si128(low, _mm_slli_epi16(high, 8)));
}

template <uint32_t kMaskStep>
void correctThreeByteGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                            int32_t threshold) {
    if (groups == 0) return;
    result[0] = source[0];
    result[1] = source[1];
    const __m128i lanesThreshold = _mm_set1_epi16(static_cast<short>(threshold));
    for (; groups > 0; --groups, source += kThreeBytes * kThreeByteGroup, mask += kMaskStep * kThreeByteGroup,
                       result += kThreeBytes * kThreeByteGroup) {
        const __m128i bits = kMaskStep == 4 ? groupMaskBits(mask) : _mm_setzero_si128();
        for (int32_t block = 0; block < kBlocks; ++block) {
            correctBlock(source + kBlockBytes * block, result + kBlockBytes * block,
                         selectedReds<kMaskStep>(mask, bits, block), lanesThreshold);
        }
    }
}

// The last block of a group loads the first two bytes of the next pixel.
template <uint32_t kMaskStep>
struct Sse2ThreeByteForm {
    static constexpr int32_t kGroup = kThreeByteGroup;
    static constexpr int32_t kPixelBytes = kThreeBytes;
    static constexpr int32_t kMaskBytes = kMaskStep;
    static constexpr int32_t kPixelsReadPast = 1;
    static void correctGroups(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t groups,
                              int32_t threshold) {
        correctThreeByteGroups<kMaskStep>(source, mask, result, groups, threshold);
    }
};

// The kernels of a form, for 24-bit and 32-bit rows (first index 0 and 1) under 24-bit
// and 32-bit masks (second index).
struct RowKernels {
    RedEyeRowBytes kernel[2][2];
};

void correctRow(const PassRows& rows, int32_t y, int32_t threshold, const RowKernels& kernels) {
    const RedEyeRowBytes row = kernels.kernel[rows.source.bytesPerPixel == 4][rows.mask.bytesPerPixel == 4];
    row(rowOf(rows.source, y), rowOf(rows.mask, y), rowOf(rows.result, y), rows.width, threshold);
}

const RowKernels kSse2Kernels = {{{correctRowInGroups<Sse2ThreeByteForm<3>>, correctRowInGroups<Sse2ThreeByteForm<4>>},
                                  {correctFourByteRow<3>, correctFourByteRow<4>}}};

}  // namespace

void redEyeRowSse2(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables&) {
    correctRow(rows, y, threshold, kSse2Kernels);
}

#if defined(FILTERS_AVX2_FORMS)
// Only the kernels are built for AVX2; this choice among them runs on every processor.
void redEyeRowAvx2(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables&) {
    static const RowKernels kAvx2Kernels = {
        {{redEyeRowBytesAvx2<3, 3>, redEyeRowBytesAvx2<3, 4>}, {redEyeRowBytesAvx2<4, 3>, redEyeRowBytesAvx2<4, 4>}}};
    correctRow(rows, y, threshold, kAvx2Kernels);
}
#endif

#endif
