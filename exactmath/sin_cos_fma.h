#pragma once

// exactSin, exactCos and exactSinCos with the quick form in fused multiply-adds, for
// processors that have them (sin_cos.cpp makes the choice). The same bits as the plain
// form: every path gives the correctly rounded result.

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"

double exactSinFused(double x);
double exactCosFused(double x);
SinCos exactSinCosFused(double x);

namespace exactmath {
// The fused quick form's value with its bound, for the tests (first_phase.h).
bool sinCosQuickPhaseFused(double x, bool cosine, BoundedValue& quick);
}  // namespace exactmath
