#pragma once

// Correctly rounded sine and cosine of two doubles at once, on SSE2: the same bits as
// exactSinCos lane by lane.

#if defined(__SSE2__)

#include <emmintrin.h>

struct SinCosPair {
    __m128d sine;
    __m128d cosine;
};

SinCosPair exactSinCosPair(__m128d x);

#endif
