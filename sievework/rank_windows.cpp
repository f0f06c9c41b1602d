/*
 * Computes one rank of a single window of pixels, separately for each of three channels, and
 * writes three result bytes; a fourth byte is left alone. Minimum and maximum share one scan that
 * differs only in its comparison. The middle rank has two routes: windowMiddle collects and sorts
 * the values through windowRankPick, while windowMiddleByNetworks uses fixed networks for windows
 * of two or three rows and columns.
 */
#include <cstddef>

#include "sievework/rank_networks.h"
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
    // Starting from the window's first pixel instead of 0 or 255 lets one scan serve both
    // comparisons. The scan meets that pixel again, which changes nothing.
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
    // The position follows from the number of pixels, so clipped windows of four or six get their
    // own.
    windowRankPick(topLeft, rows, columns, middleRankPosition(rows * columns), bytesPerPixel, sourceStride, result);
}

// `k` counts from 0 in ascending order and must be below rows * columns: in a 3 by 3 window 0
// gives the minimum and 8 the maximum. The window may hold at most nine pixels, the room in
// `values`.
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
    // Each channel is sorted on its own, so the result can mix bytes of different pixels.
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
    // The mask is all ones when b < a, otherwise 0. For a = 9 and b = 5, `exchanged` is 12, and 9
    // ^ 12 = 5 and 5 ^ 12 = 9 swap them; with a mask of 0 both stay.
    const uint8_t exchanged = static_cast<uint8_t>((a ^ b) & -static_cast<int>(b < a));
    first = static_cast<uint8_t>(a ^ exchanged);
    second = static_cast<uint8_t>(b ^ exchanged);
}

}  // namespace

// An exchange sort with no early exit: at most nine bytes, so its fixed sweeps are cheap.
void sortBytesAscending(int32_t count, uint8_t* bytes) {
    // Each sweep carries the largest remaining byte to `last`, so the next can stop one earlier: 3
    // 1 2 becomes 1 2 3 in the first. Nine bytes take 36 exchanges, and a count of 0 or 1 takes
    // none.
    for (int32_t last = count - 1; last >= 1; --last) {
        for (int32_t i = 0; i < last; ++i) orderPair(bytes[i], bytes[i + 1]);
    }
}

namespace {

// The middle rank of one channel of a window of two or three rows and columns: of nine
// values with the rows as groups of three, otherwise with its side of two as the pairs.
uint8_t middleOfChannel(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                        uint32_t sourceStride) {
    const auto at = [=](int32_t row, int32_t column) {
        return topLeft[static_cast<size_t>(row) * sourceStride + static_cast<size_t>(column) * bytesPerPixel];
    };
    if (rows == 3 && columns == 3) {
        const uint8_t window[9] = {at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1),
                                   at(1, 2), at(2, 0), at(2, 1), at(2, 2)};
        return sixthSmallestOfNine(window);
    }
    // Two rows of three pair up by column and three rows of two by row, giving three pairs either
    // way; two by two gives two. A side of one would make a pair read outside the window.
    const bool pairsAreColumns = rows == 2;
    const auto pair = [=](int32_t group) {
        return pairsAreColumns ? sortTwo(at(0, group), at(1, group)) : sortTwo(at(group, 0), at(group, 1));
    };
    const int32_t groups = pairsAreColumns ? columns : rows;
    if (groups == 2) return thirdSmallestOfSortedPairs(pair(0), pair(1));
    return fourthSmallestOfSortedPairs(pair(0), pair(1), pair(2));
}

}  // namespace

void windowMiddleByNetworks(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                            uint32_t sourceStride, uint8_t* result) {
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        // Moving the start by `channel` keeps every read of the window in that channel.
        result[channel] = middleOfChannel(topLeft + channel, rows, columns, bytesPerPixel, sourceStride);
    }
}
