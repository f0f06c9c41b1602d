#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "sievework/rank_middle_network.h"
#include "sievework/rank_order.h"

namespace {

constexpr size_t kLanes = 16;
constexpr size_t kChannels = 3;

inline uint8_t loadByte(const uint8_t* bytes) {
    return *bytes;
}

inline __m128i loadLanes(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The middle rank of the window whose top-left byte is `topLeft`, for one byte or for
// sixteen bytes in a row: the neighbours of a byte are bytesPerPixel apart.
template <uint32_t bytesPerPixel, typename Lane, Lane (*load)(const uint8_t*)>
inline Lane middleOfWindow(const uint8_t* topLeft, uint32_t sourceStride) {
    constexpr uint32_t one = bytesPerPixel;
    constexpr uint32_t two = 2 * bytesPerPixel;
    const uint8_t* top = topLeft;
    const uint8_t* middle = top + sourceStride;
    const uint8_t* bottom = middle + sourceStride;
    const Lane window[9] = {load(top),    load(top + one),    load(top + two),
                            load(middle), load(middle + one), load(middle + two),
                            load(bottom), load(bottom + one), load(bottom + two)};
    return sixthSmallestOfNine(window);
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
template <uint32_t bytesPerPixel>
void middleRun(const uint8_t* topLeft, int32_t pixels, uint32_t sourceStride, uint8_t* result) {
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel;
    size_t i = 0;
    for (; i + kLanes <= bytes; i += kLanes) {
        storeChannelBytes<bytesPerPixel>(middleOfWindow<bytesPerPixel, __m128i, loadLanes>(topLeft + i, sourceStride),
                                         result + i);
    }
    for (; i < bytes; ++i) {
        if (i % bytesPerPixel < kChannels) {
            result[i] = middleOfWindow<bytesPerPixel, uint8_t, loadByte>(topLeft + i, sourceStride);
        }
    }
}

}  // namespace

void windowMiddleRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                         uint8_t* result) {
    if (bytesPerPixel == 3) {
        middleRun<3>(topLeft, pixels, sourceStride, result);
    } else {
        middleRun<4>(topLeft, pixels, sourceStride, result);
    }
}
