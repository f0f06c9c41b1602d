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

typedef void (*BytesRun)(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result);

// Runs shorter than a vector go to the SSE2 form.
template <BytesRun byColumns24, BytesRun byColumns32>
void rankRun(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride, uint8_t* result,
             RankRun shortRun) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    if (bytes < Avx2Lanes::kWidth) {
        shortRun(topLeft, pixels, bytesPerPixel, sourceStride, result);
    } else if (bytesPerPixel == 3) {
        byColumns24(topLeft, bytes, sourceStride, result);
    } else {
        byColumns32(topLeft, bytes, sourceStride, result);
    }
}

}  // namespace

void rankMinimumRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result) {
    rankRun<extremeRunByColumns<Avx2Lanes, 3, Extreme::Smallest>, extremeRunByColumns<Avx2Lanes, 4, Extreme::Smallest>>(
        topLeft, pixels, bytesPerPixel, sourceStride, result, rankMinimumRunSse2);
}

void rankMaximumRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result) {
    rankRun<extremeRunByColumns<Avx2Lanes, 3, Extreme::Largest>, extremeRunByColumns<Avx2Lanes, 4, Extreme::Largest>>(
        topLeft, pixels, bytesPerPixel, sourceStride, result, rankMaximumRunSse2);
}

void rankMiddleRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                       uint8_t* result) {
    rankRun<middleRunByColumns<Avx2Lanes, 3>, middleRunByColumns<Avx2Lanes, 4>>(
        topLeft, pixels, bytesPerPixel, sourceStride, result, rankMiddleRunSse2);
}
