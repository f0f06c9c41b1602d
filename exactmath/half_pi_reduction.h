#pragma once

// Exact reduction of a double by pi/2 (Payne and Hanek): x * (2/pi) is formed from the
// bits of 2/pi that matter at x's exponent, as an integer product, so that no bits are
// lost to cancellation however large x is.

#include "exactmath/big_float.h"

namespace exactmath {

struct HalfPiReduction {
    int quadrant;       // the integer nearest to x / (pi/2), modulo 4
    BigFloat fraction;  // x / (pi/2) minus that integer, in [-1/2, 1/2]
};

// For |x| >= 1/2. `windowWords` words of 2/pi take part: the fraction is within
// 2^(86 - 32 windowWords) of the exact one (absolutely), since the bits of 2/pi left
// out weigh less than 2^(53 - (32 windowWords - 33)).
HalfPiReduction reduceByHalfPi(double x, int windowWords, int n);

}  // namespace exactmath
