// The ranks of a full window as branchless networks of minima and maxima: its smallest,
// its largest and its middle rank (position 5 of its nine values sorted ascending). The
// same networks run on single bytes and, lane by lane, on vectors of sixteen bytes.
#pragma once

#include <cstdint>

#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>
#endif

inline uint8_t laneMinimum(uint8_t a, uint8_t b) {
    return b < a ? b : a;
}

inline uint8_t laneMaximum(uint8_t a, uint8_t b) {
    return b > a ? b : a;
}

#if FILTERS_SSE2
inline __m128i laneMinimum(__m128i a, __m128i b) {
    return _mm_min_epu8(a, b);
}

inline __m128i laneMaximum(__m128i a, __m128i b) {
    return _mm_max_epu8(a, b);
}
#endif

template <typename Lane>
inline Lane smallestOfNine(const Lane (&window)[9]) {
    Lane smallest = window[0];
    for (int i = 1; i < 9; ++i) smallest = laneMinimum(smallest, window[i]);
    return smallest;
}

template <typename Lane>
inline Lane largestOfNine(const Lane (&window)[9]) {
    Lane largest = window[0];
    for (int i = 1; i < 9; ++i) largest = laneMaximum(largest, window[i]);
    return largest;
}

template <typename Lane>
struct SortedThree {
    Lane low;
    Lane middle;
    Lane high;
};

template <typename Lane>
inline SortedThree<Lane> sortThree(Lane a, Lane b, Lane c) {
    const Lane lowAB = laneMinimum(a, b);
    const Lane highAB = laneMaximum(a, b);
    const Lane rest = laneMinimum(highAB, c);
    return {laneMinimum(lowAB, rest), laneMaximum(lowAB, rest), laneMaximum(highAB, c)};
}

// Sort each row of the window, then the lows, the middles and the highs of the three
// rows. The sixth smallest value reaches a threshold exactly when at least four of the
// nine do: when one row reaches it throughout and a second row somewhere (the largest
// low and the middle high), when two rows reach it twice (the middle of the middles),
// or when one row reaches it twice and every row somewhere (the largest middle and the
// smallest high). The compiler drops the sorted values that the last line does not use.
template <typename Lane>
inline Lane sixthSmallestOfNine(const Lane (&window)[9]) {
    const SortedThree<Lane> top = sortThree(window[0], window[1], window[2]);
    const SortedThree<Lane> middle = sortThree(window[3], window[4], window[5]);
    const SortedThree<Lane> bottom = sortThree(window[6], window[7], window[8]);
    const SortedThree<Lane> lows = sortThree(top.low, middle.low, bottom.low);
    const SortedThree<Lane> middles = sortThree(top.middle, middle.middle, bottom.middle);
    const SortedThree<Lane> highs = sortThree(top.high, middle.high, bottom.high);
    return laneMaximum(laneMaximum(laneMinimum(lows.high, highs.middle), middles.middle),
                       laneMinimum(middles.high, highs.low));
}
