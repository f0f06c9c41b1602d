#include "exactmath/double_double.h"
#include "exactmath/exact_math.h"

using namespace exactmath;

double exactFractionalPart(double u) {
    const uint64_t bits = bitsOf(u);
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;  // u's binary exponent
    if (e >= 52) return u - u;                                    // a whole number, or inf or NaN (NaN either way)
    if (e < 0) return u;                                          // |u| < 1
    const double whole = doubleFromBits(bits & ~((uint64_t{1} << (52 - e)) - 1));
    return u - whole;  // exact: both share u's exponent and u's last bit
}
