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

// For m in [1 + j/256, 1 + (j+1)/256): a multiplier c of 9 significant bits near 1/m,
// (1 + j/256) c - 1, and -log(c) as a multiple of 2^-42 and the rest; from
// kLogHalvingIndex on, where m nears 2, -log(2c), for log(m/2) near 0.
struct LogShortEntry {
    double multiplier;
    double headReduction;
    DoubleDouble minusLog;
};
constexpr int kLogHalvingIndex = 106;

// sin(j/256) ([0]) and cos(j/256) ([1]), each the sum of a head of 27 significant bits
// and a tail, so that a head times a number of 26 bits is exact. Indexing by 0 and 1 lets
// sin and cos swap roles by quadrant without a branch.
struct SinCosEntry {
    double head[2];
    double tail[2];
};
constexpr int kSinCosTableSize = 202;

// For t = b + D/256 near b = j/256: atan(b), and the Taylor coefficients of atan t in D,
// that of D as a head of 26 significant bits and a tail, then those of D^2 to D^7.
struct AtanQuickEntry {
    DoubleDouble atan;
    double slopeHead;
    double slopeTail;
    double taylor[6];
};
constexpr int kAtanQuickTableSize = 257;

#include "exactmath/tables.inc"

}  // namespace exactmath
