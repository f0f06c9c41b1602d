#pragma once

// The arithmetic of the quick forms, in two builds: plain SSE2, and fused multiply-add for
// the CPUs that have it. Every form returns the one correctly rounded result, so the choice
// changes only the speed; each error bound is written for the plain build and holds for
// the fused one, whose operations round no more often.

#include "exactmath/double_double.h"

namespace exactmath {

// Fused multiply-add where the CPU has it, chosen when the library loads; false before
// that. Only the tests change it, to check both builds.
extern bool gQuickFormsFused;

// Whether this CPU (and its operating system) runs fused multiply-add.
bool cpuHasFusedMultiplyAdd();

// v's leading 26 bits (Veltkamp), so that a head of 27 bits times them is exact.
inline double leadingHalf(double v) {
    const double splitter = v * 134217729.0;  // 2^27 + 1
    return splitter - (splitter - v);
}

// d as a head of 26 significant bits and a tail of at most 27.
inline DoubleDouble splitHalves(double d) {
    const double head = doubleFromBits(bitsOf(d) & ~((uint64_t{1} << 27) - 1));
    return {head, d - head};
}

struct PlainArithmetic {
    // a b + c, rounded twice.
    static double multiplyAdd(double a, double b, double c) { return a * b + c; }
    // a b exactly as hi + lo, for a of at most 26 significant bits.
    static DoubleDouble productOfShort(double a, double b) {
        const DoubleDouble parts = splitHalves(b);
        return {a * parts.hi, a * parts.lo};
    }
    // head b as an exact leading part and a rounded rest, for a head of 27 bits.
    static DoubleDouble productWithHead(double head, double b) {
        const double bHead = leadingHalf(b);
        return {head * bHead, head * (b - bHead)};
    }
    static DoubleDouble exactProduct(double a, double b) { return twoProduct(a, b); }
    // num - q den, for q within 2^-50 of num / den, within 2^-76 num: q and den split into
    // halves, num - q_h den_h is exact (Sterbenz) and the other three products lose below
    // 2^-76 num in all.
    static double remainder(double num, double q, double den) {
        const DoubleDouble qs = splitHalves(q);
        const DoubleDouble ds = splitHalves(den);
        return (num - qs.hi * ds.hi) - ((qs.hi * ds.lo + qs.lo * ds.hi) + qs.lo * ds.lo);
    }
};

// Only for functions built with __attribute__((target("fma"))), into which these inline.
struct FusedArithmetic {
    __attribute__((always_inline)) static double multiplyAdd(double a, double b, double c) {
        return __builtin_fma(a, b, c);
    }
    __attribute__((always_inline)) static DoubleDouble productOfShort(double a, double b) { return exactProduct(a, b); }
    __attribute__((always_inline)) static DoubleDouble productWithHead(double head, double b) {
        return exactProduct(head, b);
    }
    __attribute__((always_inline)) static DoubleDouble exactProduct(double a, double b) {
        const double p = a * b;
        return {p, __builtin_fma(a, b, -p)};
    }
    // Rounded once, within 2^-104 num.
    __attribute__((always_inline)) static double remainder(double num, double q, double den) {
        return __builtin_fma(-q, den, num);
    }
};

}  // namespace exactmath
