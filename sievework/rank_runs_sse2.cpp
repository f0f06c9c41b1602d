#include "sievework/rank_order.h"

#if FILTERS_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "sievework/rank_networks.h"

namespace {

constexpr size_t kLanes = 16;
constexpr size_t kChannels = 3;

inline uint8_t loadByte(const uint8_t* bytes) {
    return *bytes;
}

inline __m128i loadLanes(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// One rank of the window whose top-left byte is `topLeft`, for one byte or for sixteen
// bytes in a row: the neighbours of a byte are bytesPerPixel apart.
template <uint32_t bytesPerPixel, typename Lane, Lane (*load)(const uint8_t*), Lane (*rank)(const Lane (&)[9])>
inline Lane rankOfWindow(const uint8_t* topLeft, uint32_t sourceStride) {
    constexpr uint32_t one = bytesPerPixel;
    constexpr uint32_t two = 2 * bytesPerPixel;
    const uint8_t* top = topLeft;
    const uint8_t* middle = top + sourceStride;
    const uint8_t* bottom = middle + sourceStride;
    const Lane window[9] = {load(top),    load(top + one),    load(top + two),
                            load(middle), load(middle + one), load(middle + two),
                            load(bottom), load(bottom + one), load(bottom + two)};
    return rank(window);
}

// At 24 bits all sixteen bytes are channel bytes; at 32 bits they are four whole pixels,
// whose fourth lanes, ranked from the source's fourth bytes, are dropped.
template <uint32_t bytesPerPixel>
inline void storeChannelBytes(__m128i filtered, uint8_t* result) {
    if (bytesPerPixel == kChannels) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(result), filtered);
        return;
    }
    uint8_t bytes[kLanes];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), filtered);
    for (size_t pixel = 0; pixel < kLanes; pixel += bytesPerPixel) {
        std::memcpy(result + pixel, bytes + pixel, kChannels);
    }
}

// Sixteen bytes at a time, then byte by byte. Whole vectors only: every byte they read
// lies in the columns of the run's windows, so no read leaves the source rows.
template <uint32_t bytesPerPixel, __m128i (*rankLanes)(const __m128i (&)[9]), uint8_t (*rankByte)(const uint8_t (&)[9])>
void rankRun(const uint8_t* topLeft, int32_t pixels, uint32_t sourceStride, uint8_t* result) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    size_t i = 0;
    for (; i + kLanes <= bytes; i += kLanes) {
        storeChannelBytes<bytesPerPixel>(
            rankOfWindow<bytesPerPixel, __m128i, loadLanes, rankLanes>(topLeft + i, sourceStride), result + i);
    }
    for (; i < bytes; ++i) {
        if (i % bytesPerPixel < kChannels) {
            result[i] = rankOfWindow<bytesPerPixel, uint8_t, loadByte, rankByte>(topLeft + i, sourceStride);
        }
    }
}

template <__m128i (*rankLanes)(const __m128i (&)[9]), uint8_t (*rankByte)(const uint8_t (&)[9])>
void runAtDepth(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                uint8_t* result) {
    if (bytesPerPixel == 3) {
        rankRun<3, rankLanes, rankByte>(topLeft, pixels, sourceStride, result);
    } else {
        rankRun<4, rankLanes, rankByte>(topLeft, pixels, sourceStride, result);
    }
}

}  // namespace

void rankMinimumRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result) {
    runAtDepth<smallestOfNine<__m128i>, smallestOfNine<uint8_t>>(topLeft, pixels, bytesPerPixel, sourceStride, result);
}

void rankMaximumRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result) {
    runAtDepth<largestOfNine<__m128i>, largestOfNine<uint8_t>>(topLeft, pixels, bytesPerPixel, sourceStride, result);
}

void rankMiddleRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                       uint8_t* result) {
    runAtDepth<sixthSmallestOfNine<__m128i>, sixthSmallestOfNine<uint8_t>>(topLeft, pixels, bytesPerPixel, sourceStride,
                                                                           result);
}

#endif
