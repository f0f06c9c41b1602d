#pragma once

// Binary floating point with a mantissa of up to kMaxLimbs 32-bit words, for the slow
// phases. Every operation works at a precision of n words (n <= kMaxLimbs) and truncates:
// its result is below the exact one by less than one unit in its last word, that is by a
// relative 2^(1 - 32n). Only 32x32->64-bit products and divisions, so that the 32-bit
// Windows build, which has no 128-bit integers, runs the same code.

#include <cstdint>

#include "exactmath/double_double.h"

namespace exactmath {

constexpr int kMaxLimbs = 24;

// value = (-1)^negative * 0.limb[0] limb[1] ... (binary) * 2^exponent, with the top bit of
// limb[0] set; zero has every limb 0.
struct BigFloat {
    bool negative;
    int32_t exponent;
    uint32_t limb[kMaxLimbs];
};

BigFloat bigZero();
BigFloat bigFromDouble(double d);
BigFloat bigFromDoubleDouble(DoubleDouble v, int n);
// (-1)^negative * 0.words[0] words[1] ... words[count-1] * 2^exponent, kept to n words.
BigFloat bigFromWords(const uint32_t* words, int count, bool negative, int32_t exponent, int n);

inline bool bigIsZero(const BigFloat& a) {
    return a.limb[0] == 0;
}
inline BigFloat bigNegate(BigFloat a) {
    a.negative = !a.negative;
    return a;
}
inline BigFloat bigScale(BigFloat a, int32_t powerOfTwo) {
    a.exponent += powerOfTwo;
    return a;
}

BigFloat bigAdd(const BigFloat& a, const BigFloat& b, int n);
BigFloat bigSubtract(const BigFloat& a, const BigFloat& b, int n);
BigFloat bigMultiply(const BigFloat& a, const BigFloat& b, int n);
BigFloat bigMultiplySmall(const BigFloat& a, uint32_t factor, int n);
BigFloat bigDivideSmall(const BigFloat& a, uint32_t divisor, int n);

// A double within a relative 2^-52 of a, for a well inside the double range.
double bigApproximate(const BigFloat& a);

// True when a is within a relative 2^(lossBits - 32n) of the exact value and every number
// that close to a rounds to the same double (normal, subnormal, zero or infinite), which
// is then written to result.
bool bigRoundsSurely(const BigFloat& a, int n, int lossBits, double& result);

}  // namespace exactmath
