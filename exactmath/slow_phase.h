#pragma once

// The slow phases: the same functions in multi-word floating point, for the arguments
// whose first phase could not decide the rounding. Each starts at 5 to 7 words (160 to
// 224 bits) and doubles the precision when its own rounding test fails. The estimates
// passed in are the first phases' results; the slow phases only start from them.

#include "exactmath/double_double.h"

namespace exactmath {

double expSlowPhase(double x);
double logSlowPhase(double x, DoubleDouble estimate);
double sinCosSlowPhase(double x, bool cosine);
double atan2SlowPhase(double y, double x, DoubleDouble estimate);

}  // namespace exactmath
