#pragma once

// Error-free transformations and the rounding test shared by the first phases.
// They need round-to-nearest double arithmetic without contraction (-ffp-contract=off).

#include <cstdint>
#include <cstring>

namespace exactmath {

// An unevaluated sum hi + lo with |lo| at most about half an ulp of hi.
struct DoubleDouble {
    double hi;
    double lo;
};

inline uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

inline double doubleFromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Adding it rounds a double below 2^51 to the nearest integer, which then also stands in
// the low bits of the sum; subtracting it again gives that integer as a double.
constexpr double kShifter = 0x1.8p52;

// v exactly, for v <= 2^53, by integer work alone: a 64-bit integer conversion would
// take the x87 on the 32-bit target. 2^52 + w has w as its significand's low bits.
inline double fromInteger53(uint64_t v) {
    const double high = doubleFromBits(0x4330000000000000u | (v >> 26)) - 0x1p52;
    const double low = doubleFromBits(0x4330000000000000u | (v & 0x3FFFFFFu)) - 0x1p52;
    return high * 0x1p26 + low;
}

// 2^k for k in [-1022, 1023].
inline double powerOfTwo(int k) {
    return doubleFromBits(static_cast<uint64_t>(k + 1023) << 52);
}

constexpr uint64_t kSignBit = uint64_t{1} << 63;

inline double absolute(double d) {
    return __builtin_fabs(d);
}

// a + b exactly, for any a and b (Knuth).
inline DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    const double aPart = s - bPart;
    return {s, (a - aPart) + (b - bPart)};
}

// a + b exactly, when |a| >= |b| or a is 0 (Dekker).
inline DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, when the product neither overflows nor comes near the subnormal range
// (Veltkamp's split into 26-bit halves and Dekker's product).
inline DoubleDouble twoProduct(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplitter * a;
    const double aHi = ca - (ca - a);
    const double aLo = a - aHi;
    const double cb = kSplitter * b;
    const double bHi = cb - (cb - b);
    const double bLo = b - bHi;
    return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

// (a.hi + a.lo) * (b.hi + b.lo) with a relative error below 2^-102.
inline DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = twoProduct(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// Ziv's rounding test. When the exact value lies within `error` of v.hi + v.lo (v
// normalised by fastTwoSum, so |v.lo| <= 2^-53 |v.hi|), and both ends of that interval
// round to the same double, every point between them does (rounding is monotonic), so
// that double is the correctly rounded result. The ends are formed in double: up =
// v.hi + (v.lo + bound), bound = error (1 + 2^-20). Rounding bound loses at most 2^-53 of
// it, and v.lo + bound at most 2^-53 (|v.lo| + bound) <= 2^-106 |v.hi| + 2^-52.9 error;
// for error >= 2^-85 |v.hi| the widening, 2^-20 error, covers both, so up lies at or above
// the rounded upper end (the same for down below), and up == down proves the rounding.
// Every bound passed here exceeds 2^-68 |v.hi|. Sound only where the result is a normal
// double.
inline bool roundsSurelyWithin(DoubleDouble v, double error, double& result) {
    const double bound = error * (1 + 0x1p-20);
    const double up = v.hi + (v.lo + bound);
    const double down = v.hi + (v.lo - bound);
    if (up != down) return false;
    result = up;
    return true;
}

inline bool roundsSurely(DoubleDouble v, double relativeError, double& result) {
    return roundsSurelyWithin(v, relativeError * absolute(v.hi), result);
}

}  // namespace exactmath
