// Rank runs that share each column's work among the three windows holding it: a
// window's minimum is the minimum of its three column minima, and its middle rank
// comes from its three columns sorted: triples inside the picture, pairs on its first
// and last rows. A run goes in segments whose column values stay in a buffer on the
// stack, a vector at a time.
//
// Included only by the file of one instruction set, which gives its vector operations
// as a record of Ops: the type Lane, its width kWidth in bytes, load, store and
// withFourthBytesOf. Nothing here is compiled for two instruction sets at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sievework/rank_networks.h"
#include "sievework/rank_order.h"

// Result bytes per segment; with its columns it stays in the first-level cache.
constexpr size_t kColumnSegment = 1024;

// Each kept column array starts on a cache line, so that the windows' loads at their
// vectors' own offsets never straddle two lines and those one or two pixels on do so
// at most every other time.
constexpr size_t kCacheLine = 64;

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

// What a segment keeps of its columns: `count` arrays, each column's bytes at the offset
// of its first result byte.
template <int count>
struct KeptColumns {
    uint8_t* arrays[count];
};

// A loaded vector that two operations use. The compiler would fold the load into each
// of them and so load it twice; the window loops are bound by their loads. The empty
// statement, which claims to change the value in a vector register, has it loaded once.
template <typename Lane>
inline Lane loadedOnce(Lane value) {
    asm("" : "+x"(value));
    return value;
}

// How one rank is taken from columns, a record per method and window height: what is
// kept of a column of two or three source vectors, the window's rank from its three kept
// columns `step` bytes apart, and the same rank of a window's values as one network (for
// runs too short for a vector).
template <typename Ops, RankMethod method, int rows>
struct ColumnRank;

template <typename Ops, bool smallest>
struct ExtremeOfColumns {
    typedef typename Ops::Lane Lane;
    static constexpr int kKept = 1;

    static Lane extreme(Lane a, Lane b) { return smallest ? laneMinimum(a, b) : laneMaximum(a, b); }

    static Lane ofColumn(Lane top, Lane middle, Lane bottom) { return extreme(extreme(top, middle), bottom); }
    static Lane ofColumn(Lane top, Lane bottom) { return extreme(top, bottom); }

    static void keepColumn(Lane top, Lane middle, Lane bottom, const KeptColumns<kKept>& kept, size_t i) {
        Ops::store(kept.arrays[0] + i, ofColumn(top, middle, bottom));
    }

    static void keepColumn(Lane top, Lane bottom, const KeptColumns<kKept>& kept, size_t i) {
        Ops::store(kept.arrays[0] + i, ofColumn(top, bottom));
    }

    static Lane window(const KeptColumns<kKept>& kept, size_t i, size_t step) {
        const uint8_t* columns = kept.arrays[0] + i;
        return extreme(extreme(Ops::load(columns), Ops::load(columns + step)), Ops::load(columns + 2 * step));
    }

    template <typename Value, int count>
    static Value ofWindow(const Value (&window)[count]) {
        return smallest ? smallestOf(window) : largestOf(window);
    }
};

template <typename Ops, int rows>
struct ColumnRank<Ops, kRankMinimum, rows> : ExtremeOfColumns<Ops, true> {};

template <typename Ops, int rows>
struct ColumnRank<Ops, kRankMaximum, rows> : ExtremeOfColumns<Ops, false> {};

// A column is kept sorted: its lows, middles and highs.
template <typename Ops>
struct ColumnRank<Ops, kRankMiddle, kFullRows> {
    typedef typename Ops::Lane Lane;
    static constexpr int kKept = 3;

    static void keepColumn(Lane top, Lane middle, Lane bottom, const KeptColumns<kKept>& kept, size_t i) {
        const auto column = sortThree(loadedOnce(top), loadedOnce(middle), bottom);
        Ops::store(kept.arrays[0] + i, column.low);
        Ops::store(kept.arrays[1] + i, column.middle);
        Ops::store(kept.arrays[2] + i, column.high);
    }

    static Lane window(const KeptColumns<kKept>& kept, size_t i, size_t step) {
        const auto column = [&kept, i](size_t offset) {
            return alreadySorted(Ops::load(kept.arrays[0] + i + offset),
                                 loadedOnce(Ops::load(kept.arrays[1] + i + offset)),
                                 loadedOnce(Ops::load(kept.arrays[2] + i + offset)));
        };
        return sixthSmallestOfSortedGroups(column(0), column(step), column(2 * step));
    }

    template <typename Value>
    static Value ofWindow(const Value (&window)[9]) {
        return sixthSmallestOfNine(window);
    }
};

// A column of two is kept sorted: its lows and highs.
template <typename Ops>
struct ColumnRank<Ops, kRankMiddle, kEdgeRows> {
    typedef typename Ops::Lane Lane;
    static constexpr int kKept = 2;

    static void keepColumn(Lane top, Lane bottom, const KeptColumns<kKept>& kept, size_t i) {
        const auto column = sortTwo(loadedOnce(top), loadedOnce(bottom));
        Ops::store(kept.arrays[0] + i, column.low);
        Ops::store(kept.arrays[1] + i, column.high);
    }

    static Lane window(const KeptColumns<kKept>& kept, size_t i, size_t step) {
        const auto column = [&kept, i](size_t offset) {
            return alreadySorted(loadedOnce(Ops::load(kept.arrays[0] + i + offset)),
                                 loadedOnce(Ops::load(kept.arrays[1] + i + offset)));
        };
        return fourthSmallestOfSortedPairs(column(0), column(step), column(2 * step));
    }

    template <typename Value>
    static Value ofWindow(const Value (&window)[6]) {
        return fourthSmallestOfSix(window);
    }
};

// The windows of one segment from its kept columns. Kept out of line: inlined into the
// function whose stack holds the columns, the 32-bit build addresses them from the
// stack pointer and copies loaded vectors through the stack, twice as many memory
// operations in the loop.
template <typename Ops, uint32_t bytesPerPixel, typename Rank>
__attribute__((noinline, flatten)) void windowsOfColumns(const KeptColumns<Rank::kKept> kept, size_t length,
                                                         uint8_t* result) {
    eachVector<Ops::kWidth>(length, [&](size_t i) {
        const typename Ops::Lane window = Rank::window(kept, i, bytesPerPixel);
        prefetchAhead(result + i);
        storeChannels<Ops, bytesPerPixel>(result + i, window);
    });
}

// The run's window columns span its bytes and two pixels more. Every read stays within
// them and within the run's two or three source rows.
template <typename Ops, uint32_t bytesPerPixel, RankMethod method, int rows>
void rankRunByColumns(const uint8_t* topLeft, size_t bytes, uint32_t sourceStride, uint8_t* result) {
    typedef ColumnRank<Ops, method, rows> Rank;
    constexpr size_t columnBytes = kColumnSegment + kCacheLine;
    alignas(kCacheLine) uint8_t arrays[Rank::kKept][columnBytes];
    KeptColumns<Rank::kKept> kept;
    for (int k = 0; k < Rank::kKept; ++k) kept.arrays[k] = arrays[k];
    eachSegment<Ops::kWidth>(bytes, [&](size_t start, size_t length) {
        const uint8_t* top = topLeft + start;
        if constexpr (rows == kFullRows) {
            const uint8_t* middle = top + sourceStride;
            const uint8_t* bottom = middle + sourceStride;
            eachVector<Ops::kWidth>(length + 2 * bytesPerPixel, [&](size_t i) {
                prefetchAhead(bottom + i);
                Rank::keepColumn(Ops::load(top + i), Ops::load(middle + i), Ops::load(bottom + i), kept, i);
            });
        } else {
            const uint8_t* bottom = top + sourceStride;
            eachVector<Ops::kWidth>(length + 2 * bytesPerPixel, [&](size_t i) {
                Rank::keepColumn(Ops::load(top + i), Ops::load(bottom + i), kept, i);
            });
        }
        windowsOfColumns<Ops, bytesPerPixel, Rank>(kept, length, result + start);
    });
}
