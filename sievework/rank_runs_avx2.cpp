// Compiled with AVX2 enabled; run only where the processor has it.
#include "sievework/rank_order.h"

#include <immintrin.h>

#include <cstddef>

#include "sievework/rank_columns.h"
#include "sievework/rank_networks.h"

namespace {

struct Avx2Lanes {
    typedef __m256i Lane;
    static constexpr size_t kWidth = 32;
    static __m256i load(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
    static void store(uint8_t* bytes, __m256i lanes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), lanes); }
    static __m256i withFourthBytesOf(const uint8_t* pixels, __m256i filtered) {
        return _mm256_blendv_epi8(load(pixels), filtered, _mm256_set1_epi32(0x00FFFFFF));
    }
};

}  // namespace

// Runs shorter than a vector go to the SSE2 form.
template <RankMethod method, int32_t rows>
void rankRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    if (bytes < Avx2Lanes::kWidth) {
        rankRunSse2<method, rows>(topLeft, pixels, bytesPerPixel, sourceStride, result);
    } else if (bytesPerPixel == 3) {
        rankRunByColumns<Avx2Lanes, 3, method, rows>(topLeft, bytes, sourceStride, result);
    } else {
        rankRunByColumns<Avx2Lanes, 4, method, rows>(topLeft, bytes, sourceStride, result);
    }
}

template void rankRunAvx2<kRankMinimum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunAvx2<kRankMinimum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunAvx2<kRankMaximum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunAvx2<kRankMaximum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunAvx2<kRankMiddle, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunAvx2<kRankMiddle, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
