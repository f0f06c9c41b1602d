#pragma once

// The first phases, visible to the tests so that their error bounds can be checked
// against a multiple-precision library. Each returns hi + lo normalised, within its
// stated relative error of the exact value, for the arguments its function passes it.

#include "exactmath/double_double.h"

namespace exactmath {

constexpr double kExpFirstPhaseError = 0x1p-67;
constexpr double kLogFirstPhaseError = 0x1p-67;
constexpr double kSinCosFirstPhaseError = 0x1p-67;
constexpr double kAtan2FirstPhaseError = 0x1p-67;

// A quick form's value, normalised, and a bound on its absolute error.
struct BoundedValue {
    DoubleDouble value;
    double error;
};

// e^x divided by 2^scale, for x in [-746, 710) and |x| >= 2^-54.
DoubleDouble expFirstPhase(double x, int& scale);
// The same in plain double, for |x| in [2^-54, 707).
BoundedValue expQuickPhase(double x, int& scale);
// log x, for finite x > 0, x != 1.
DoubleDouble logFirstPhase(double x);
// log x in plain double, for finite x > 0, x != 1.
BoundedValue logQuickPhase(double x);
// sin x or cos x, for finite |x| >= 2^-27.
DoubleDouble sinCosFirstPhase(double x, bool cosine);
// The same in plain double, unnormalised; false for the arguments it leaves to the first
// phase.
bool sinCosQuickPhase(double x, bool cosine, BoundedValue& quick);
// atan2(y, x), for finite nonzero x and y, unless x > 0 and |y| < 2^-63 |x|.
DoubleDouble atan2FirstPhase(double y, double x);
// The same in plain double, for x and y within [2^-899, 2^900) in magnitude, unless x > 0
// and |y| <= 2^-63 |x|.
BoundedValue atan2QuickForm(double y, double x);

}  // namespace exactmath
