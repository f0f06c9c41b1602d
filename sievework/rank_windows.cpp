#include <cstddef>

#include "sievework/rank_order.h"

namespace {

constexpr int32_t kChannels = 3;
constexpr int32_t kLargestWindow = 9;

typedef uint8_t (*KeepOne)(uint8_t a, uint8_t b);

inline uint8_t smaller(uint8_t a, uint8_t b) {
    return b < a ? b : a;
}

inline uint8_t larger(uint8_t a, uint8_t b) {
    return b > a ? b : a;
}

template <KeepOne keep>
void windowExtreme(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                   uint8_t* result) {
    uint8_t kept[kChannels] = {topLeft[0], topLeft[1], topLeft[2]};
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* pixel = topLeft + static_cast<size_t>(row) * sourceStride;
        for (int32_t column = 0; column < columns; ++column, pixel += bytesPerPixel) {
            for (int32_t channel = 0; channel < kChannels; ++channel) {
                kept[channel] = keep(kept[channel], pixel[channel]);
            }
        }
    }
    for (int32_t channel = 0; channel < kChannels; ++channel) result[channel] = kept[channel];
}

}  // namespace

void windowMinimum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                   uint8_t* result) {
    windowExtreme<smaller>(topLeft, rows, columns, bytesPerPixel, sourceStride, result);
}

void windowMaximum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                   uint8_t* result) {
    windowExtreme<larger>(topLeft, rows, columns, bytesPerPixel, sourceStride, result);
}

void windowMiddle(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                  uint8_t* result) {
    windowRankPick(topLeft, rows, columns, middleRankPosition(rows * columns), bytesPerPixel, sourceStride, result);
}

void windowRankPick(const uint8_t* topLeft, int32_t rows, int32_t columns, int32_t k, uint32_t bytesPerPixel,
                    uint32_t sourceStride, uint8_t* result) {
    uint8_t values[kChannels][kLargestWindow];
    int32_t count = 0;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* pixel = topLeft + static_cast<size_t>(row) * sourceStride;
        for (int32_t column = 0; column < columns; ++column, pixel += bytesPerPixel, ++count) {
            for (int32_t channel = 0; channel < kChannels; ++channel) values[channel][count] = pixel[channel];
        }
    }
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        sortBytesAscending(count, values[channel]);
        result[channel] = values[channel][k];
    }
}

namespace {

// Puts the smaller of two bytes first. Without a branch: random bytes would mispredict
// half of the exchanges.
inline void orderPair(uint8_t& first, uint8_t& second) {
    const uint8_t a = first;
    const uint8_t b = second;
    const uint8_t exchanged = static_cast<uint8_t>((a ^ b) & -static_cast<int>(b < a));
    first = static_cast<uint8_t>(a ^ exchanged);
    second = static_cast<uint8_t>(b ^ exchanged);
}

}  // namespace

// An exchange sort with no early exit: at most nine bytes, so its fixed sweeps are cheap.
void sortBytesAscending(int32_t count, uint8_t* bytes) {
    for (int32_t last = count - 1; last >= 1; --last) {
        for (int32_t i = 0; i < last; ++i) orderPair(bytes[i], bytes[i + 1]);
    }
}
