#pragma once

// Constants and tables of the first phases, generated once from GNU MPFR.

#include <cstdint>

#include "exactmath/double_double.h"

namespace exactmath {

// Multipliers c near 1/m for m in [j/256, (j+1)/256), j from kLogFirstIndex, and -log(c).
struct LogTableEntry {
    double multiplier;
    DoubleDouble minusLog;
};
constexpr int kLogFirstIndex = 181;
constexpr int kLogTableSize = 362 - kLogFirstIndex + 1;

// sin(j/128) and cos(j/128).
struct SinCosEntry {
    DoubleDouble sine;
    DoubleDouble cosine;
};
constexpr int kSinCosTableSize = 102;

#include "exactmath/tables.inc"

}  // namespace exactmath
