#pragma once

// The slow phases: the same functions in multi-word floating point, for the arguments
// whose first phase could not decide the rounding. Each works at 8 words (256 bits) and
// raises the precision when its own rounding test fails. The estimates passed in are the
// first phases' results; the slow phases only use them as a starting point.

#include "exactmath/double_double.h"

namespace exactmath {

double expSlowPhase(double x);
double logSlowPhase(double x, DoubleDouble estimate);
double sinCosSlowPhase(double x, bool cosine);
double atan2SlowPhase(double y, double x, DoubleDouble estimate);

}  // namespace exactmath
