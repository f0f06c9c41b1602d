// Rank runs that share each column's work among the three windows holding it: a
// window's minimum is the minimum of its three column minima, and its middle rank
// comes from its three columns' sorted triples. A run goes in segments whose column
// values stay in a buffer on the stack, a vector at a time.
//
// Included only by the file of one instruction set, which gives its vector operations
// as a record of Ops: the type Lane, its width kWidth in bytes, load, store and
// withFourthBytesOf. Nothing here is compiled for two instruction sets at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sievework/rank_networks.h"

// Result bytes per segment; with its columns it stays in the first-level cache.
constexpr size_t kColumnSegment = 1024;

// Of a run's rows only two come from memory rather than from the cache: the bottom
// source row, which the result row above did not read, and the result row. The
// processor's own prefetching lags behind them; asking for their bytes two segments
// ahead keeps the loops from waiting on memory. The address is formed as a number, since
// it may lie past the picture's last row, where a prefetch is harmless.
constexpr uintptr_t kPrefetchAhead = 2 * kColumnSegment;

inline void prefetchAhead(const uint8_t* bytes) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes) + kPrefetchAhead));
}

// Calls each(offset) for whole vectors over [0, length), the last one ending at length
// and overlapping the one before it. length is at least one vector.
template <size_t width, typename Each>
inline void eachVector(size_t length, Each each) {
    size_t offset = 0;
    for (; offset + width < length; offset += width) each(offset);
    each(length - width);
}

// Calls each(start, length) for segments of [0, bytes), each at least one vector long:
// a short last segment moves back over the one before it. bytes is at least one vector.
template <size_t width, typename Each>
inline void eachSegment(size_t bytes, Each each) {
    for (size_t start = 0; start < bytes; start += kColumnSegment) {
        const size_t left = bytes - start;
        if (left < width) {
            each(bytes - width, width);
        } else {
            each(start, left < kColumnSegment ? left : kColumnSegment);
        }
    }
}

// At 32 bits every vector starts on a pixel, and the result pixels' fourth bytes are
// put back as they were: they are ranked from the source's fourth bytes and dropped.
template <typename Ops, uint32_t bytesPerPixel>
inline void storeChannels(uint8_t* result, typename Ops::Lane filtered) {
    if (bytesPerPixel == 4) filtered = Ops::withFourthBytesOf(result, filtered);
    Ops::store(result, filtered);
}

enum class Extreme { Smallest, Largest };

template <Extreme extreme, typename Lane>
inline Lane keepExtreme(Lane a, Lane b) {
    return extreme == Extreme::Smallest ? laneMinimum(a, b) : laneMaximum(a, b);
}

// The run's window columns span its bytes and two pixels more. Every read stays within
// them and within the three source rows.
template <typename Ops, uint32_t bytesPerPixel, Extreme extreme>
void extremeRunByColumns(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    typedef typename Ops::Lane Lane;
    constexpr size_t one = bytesPerPixel;
    constexpr size_t two = 2 * bytesPerPixel;
    uint8_t columns[kColumnSegment + two];
    eachSegment<Ops::kWidth>(bytes, [&](size_t start, size_t length) {
        const uint8_t* top = topLeft + start;
        const uint8_t* middle = top + sourceStride;
        const uint8_t* bottom = middle + sourceStride;
        eachVector<Ops::kWidth>(length + two, [&](size_t i) {
            prefetchAhead(bottom + i);
            const Lane column = keepExtreme<extreme>(keepExtreme<extreme>(Ops::load(top + i), Ops::load(middle + i)),
                                                     Ops::load(bottom + i));
            Ops::store(columns + i, column);
        });
        eachVector<Ops::kWidth>(length, [&](size_t i) {
            const Lane window =
                keepExtreme<extreme>(keepExtreme<extreme>(Ops::load(columns + i), Ops::load(columns + i + one)),
                                     Ops::load(columns + i + two));
            prefetchAhead(result + start + i);
            storeChannels<Ops, bytesPerPixel>(result + start + i, window);
        });
    });
}

template <typename Ops, uint32_t bytesPerPixel>
void middleRunByColumns(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    typedef typename Ops::Lane Lane;
    constexpr size_t one = bytesPerPixel;
    constexpr size_t two = 2 * bytesPerPixel;
    uint8_t lows[kColumnSegment + two];
    uint8_t middles[kColumnSegment + two];
    uint8_t highs[kColumnSegment + two];
    const auto sortedColumn = [&](size_t i) {
        return alreadySorted(Ops::load(lows + i), Ops::load(middles + i), Ops::load(highs + i));
    };
    eachSegment<Ops::kWidth>(bytes, [&](size_t start, size_t length) {
        const uint8_t* top = topLeft + start;
        const uint8_t* middle = top + sourceStride;
        const uint8_t* bottom = middle + sourceStride;
        eachVector<Ops::kWidth>(length + two, [&](size_t i) {
            prefetchAhead(bottom + i);
            const auto column = sortThree(Ops::load(top + i), Ops::load(middle + i), Ops::load(bottom + i));
            Ops::store(lows + i, column.low);
            Ops::store(middles + i, column.middle);
            Ops::store(highs + i, column.high);
        });
        eachVector<Ops::kWidth>(length, [&](size_t i) {
            const Lane window =
                sixthSmallestOfSortedGroups(sortedColumn(i), sortedColumn(i + one), sortedColumn(i + two));
            prefetchAhead(result + start + i);
            storeChannels<Ops, bytesPerPixel>(result + start + i, window);
        });
    });
}
