// The ranks of a window as branchless networks of minima and maxima: its smallest, its
// largest and its middle rank (position 5 of nine values sorted ascending, 3 of six, 2 of
// four). The same networks run on single bytes and, lane by lane, on vectors of sixteen
// or (in the AVX2 forms' own file) thirty-two bytes.
#pragma once

#include <cstdint>

#include "frame/pass_choice.h"

#if FILTERS_SSE2
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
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

#if defined(__AVX2__)
inline __m256i laneMinimum(__m256i a, __m256i b) {
    return _mm256_min_epu8(a, b);
}

inline __m256i laneMaximum(__m256i a, __m256i b) {
    return _mm256_max_epu8(a, b);
}
#endif

template <typename Lane, int count>
inline Lane smallestOf(const Lane (&window)[count]) {
    Lane smallest = window[0];
    for (int i = 1; i < count; ++i) smallest = laneMinimum(smallest, window[i]);
    return smallest;
}

template <typename Lane, int count>
inline Lane largestOf(const Lane (&window)[count]) {
    Lane largest = window[0];
    for (int i = 1; i < count; ++i) largest = laneMaximum(largest, window[i]);
    return largest;
}

template <typename Lane>
struct SortedPair {
    Lane low;
    Lane high;
};

template <typename Lane>
inline SortedPair<Lane> alreadySorted(Lane low, Lane high) {
    return {low, high};
}

template <typename Lane>
inline SortedPair<Lane> sortTwo(Lane a, Lane b) {
    return {laneMinimum(a, b), laneMaximum(a, b)};
}

template <typename Lane>
struct SortedThree {
    Lane low;
    Lane middle;
    Lane high;
};

template <typename Lane>
inline SortedThree<Lane> alreadySorted(Lane low, Lane middle, Lane high) {
    return {low, middle, high};
}

template <typename Lane>
inline SortedThree<Lane> sortThree(Lane a, Lane b, Lane c) {
    const Lane lowAB = laneMinimum(a, b);
    const Lane highAB = laneMaximum(a, b);
    const Lane rest = laneMinimum(highAB, c);
    return {laneMinimum(lowAB, rest), laneMaximum(lowAB, rest), laneMaximum(highAB, c)};
}

// Three groups of three values, each group sorted; then the lows, the middles and the
// highs of the groups. The sixth smallest value reaches a threshold exactly when at
// least four of the nine do: when one group reaches it throughout and a second group
// somewhere (the largest low and the middle high), when two groups reach it twice (the
// middle of the middles), or when one group reaches it twice and every group somewhere
// (the largest middle and the smallest high). The compiler drops the sorted values that
// the last line does not use.
template <typename Lane>
inline Lane sixthSmallestOfSortedGroups(const SortedThree<Lane>& first, const SortedThree<Lane>& second,
                                        const SortedThree<Lane>& third) {
    const SortedThree<Lane> lows = sortThree(first.low, second.low, third.low);
    const SortedThree<Lane> middles = sortThree(first.middle, second.middle, third.middle);
    const SortedThree<Lane> highs = sortThree(first.high, second.high, third.high);
    return laneMaximum(laneMaximum(laneMinimum(lows.high, highs.middle), middles.middle),
                       laneMinimum(middles.high, highs.low));
}

// The rows of the window as the three groups.
template <typename Lane>
inline Lane sixthSmallestOfNine(const Lane (&window)[9]) {
    return sixthSmallestOfSortedGroups(sortThree(window[0], window[1], window[2]),
                                       sortThree(window[3], window[4], window[5]),
                                       sortThree(window[6], window[7], window[8]));
}

// Two or three groups of two values, each group sorted, reasoned as above. Of four values
// the third smallest reaches a threshold exactly when at least two do: both highs, or
// one group throughout (the largest low).
template <typename Lane>
inline Lane thirdSmallestOfSortedPairs(const SortedPair<Lane>& first, const SortedPair<Lane>& second) {
    return laneMaximum(laneMaximum(first.low, second.low), laneMinimum(first.high, second.high));
}

// Of six values the fourth smallest reaches a threshold exactly when at least three do:
// every group somewhere (the smallest high), or one group throughout and a second
// somewhere (the largest low and the middle high).
template <typename Lane>
inline Lane fourthSmallestOfSortedPairs(const SortedPair<Lane>& first, const SortedPair<Lane>& second,
                                        const SortedPair<Lane>& third) {
    const Lane largestLow = laneMaximum(laneMaximum(first.low, second.low), third.low);
    const SortedThree<Lane> highs = sortThree(first.high, second.high, third.high);
    return laneMaximum(laneMinimum(largestLow, highs.middle), highs.low);
}

// Two rows of three values, the columns as the groups.
template <typename Lane>
inline Lane fourthSmallestOfSix(const Lane (&window)[6]) {
    return fourthSmallestOfSortedPairs(sortTwo(window[0], window[3]), sortTwo(window[1], window[4]),
                                       sortTwo(window[2], window[5]));
}
