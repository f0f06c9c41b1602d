/*
 * Ranks runs of pixels with SSE2, sixteen bytes to a vector. The depth picks a template instance
 * and the run's byte count its path: kept columns from one vector up, single bytes below that.
 */
#include "sievework/rank_order.h"

#if FILTERS_SSE2

#include <emmintrin.h>

#include <cstddef>

#include "sievework/rank_columns.h"
#include "sievework/rank_networks.h"

namespace {

struct Sse2Lanes {
    typedef __m128i Lane;
    static constexpr size_t kWidth = 16;
    static __m128i load(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
    static void store(uint8_t* bytes, __m128i lanes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lanes); }
    // SSE2 has no byte blend, so a mask does it: 0x00FFFFFF takes bytes 0 to 2 of each pixel from
    // `filtered`, and the and-not takes byte 3 from `pixels`.
    static __m128i withFourthBytesOf(const uint8_t* pixels, __m128i filtered) {
        const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
        return _mm_or_si128(_mm_and_si128(channels, filtered), _mm_andnot_si128(channels, load(pixels)));
    }
};

constexpr size_t kChannels = 3;

// One rank of the window whose top-left byte is `topLeft`, byte by byte, for runs too
// short for a vector.
template <uint32_t bytesPerPixel, RankMethod method, int32_t rows>
void rankRunByBytes(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    for (size_t i = 0; i < bytes; ++i) {
        // With 4-byte pixels this skips i = 3, 7 and 11, leaving those result bytes as they were;
        // with 3-byte pixels it skips nothing.
        if (i % bytesPerPixel >= kChannels) continue;
        uint8_t window[rows * 3];
        for (int32_t row = 0; row < rows; ++row) {
            const uint8_t* values = topLeft + i + static_cast<size_t>(row) * sourceStride;
            // Neighbours in a row are bytesPerPixel apart, so the window holds a single channel:
            // byte 4 of 3-byte pixels takes offsets 4, 7 and 10.
            for (int32_t column = 0; column < 3; ++column) window[row * 3 + column] = values[column * bytesPerPixel];
        }
        result[i] = ColumnRank<Sse2Lanes, method, rows>::ofWindow(window);
    }
}

template <uint32_t bytesPerPixel, RankMethod method, int32_t rows>
void rankRunOfDepth(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    // Six 3-byte pixels are 18 bytes and fill a vector; five are 15 and do not.
    if (bytes >= Sse2Lanes::kWidth) {
        rankRunByColumns<Sse2Lanes, bytesPerPixel, method, rows>(topLeft, bytes, sourceStride, result);
    } else {
        rankRunByBytes<bytesPerPixel, method, rows>(topLeft, bytes, sourceStride, result);
    }
}

}  // namespace

template <RankMethod method, int32_t rows>
void rankRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    if (bytesPerPixel == 3) {
        rankRunOfDepth<3, method, rows>(topLeft, bytes, sourceStride, result);
    } else {
        rankRunOfDepth<4, method, rows>(topLeft, bytes, sourceStride, result);
    }
}

INSTANTIATE_RANK_RUNS(rankRunSse2)

#endif
