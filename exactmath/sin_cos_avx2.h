#pragma once

// Correctly rounded sine and cosine of four doubles at once, on AVX2: the same bits as
// exactSinCos lane by lane. Compiled only where the compiler targets AVX2, and to be
// called only on a processor that has it.

#if defined(__AVX2__)

#include <immintrin.h>

struct SinCosQuad {
    __m256d sine;
    __m256d cosine;
};

SinCosQuad exactSinCosQuad(__m256d x);

#endif
