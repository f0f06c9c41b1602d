// The four-lane sine and cosine on arrays, for tests compiled without AVX2.
#include "tests/support/sin_cos_quad.h"

#include "exactmath/sin_cos_avx2.h"

void exactSinCosQuadOf(const double arguments[4], double sines[4], double cosines[4]) {
    const SinCosQuad quad = exactSinCosQuad(_mm256_loadu_pd(arguments));
    _mm256_storeu_pd(sines, quad.sine);
    _mm256_storeu_pd(cosines, quad.cosine);
}
