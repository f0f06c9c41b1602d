#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/half_pi_reduction.h"
#include "exactmath/slow_phase.h"
#include "exactmath/tables.h"

// sin and cos, first phase. x = k pi/2 + r with |r| <= pi/4, then r = j/128 + z with
// |z| <= 2^-8 and sin, cos of j/128 from a table in double-double:
//   sin(a + z) = sin a + cos a z + sin a (cos z - 1) + cos a (sin z - z),
//   cos(a + z) = cos a - sin a z + cos a (cos z - 1) - sin a (sin z - z).
// - Reduction: below 2^20, Cody and Waite's with pi/2 in three 33-bit parts (exact
//   products with k < 2^20) and a fourth double, which leaves pi/2 within 2^-153; above,
//   the exact reduction with 8 words of 2/pi (within 2^-170). No double lies within
//   2^-62 of a multiple of pi/2, so r errs by below a relative 2^-71.
// - sin z - z and cos z - 1 by Taylor polynomials in double (terms up to z^7 and z^6,
//   the rest below 2^-79 |z| and 2^-79) erring by below 2^-70 of the result.
// - The largest term left in double, sin a (cos z - 1), is at most 2^-16 of the result
//   (at j = 1) and carries five roundings: below 2^-66.7 of the result.
// Altogether below 2^-66.3; the rounding test takes 2^-66.

namespace exactmath {
namespace {

struct ReducedAngle {
    int quadrant;
    DoubleDouble r;
};

ReducedAngle reduceCodyWaite(double x) {
    const double kd = (x * kTwoOverPi + kShifter) - kShifter;
    const DoubleDouble first = twoSum(x - kd * kHalfPiPart1, -kd * kHalfPiPart2);
    const DoubleDouble second = twoSum(first.hi, -kd * kHalfPiPart3);
    const double lo = (first.lo + second.lo) - kd * kHalfPiPart4;
    return {static_cast<int32_t>(kd) & 3, fastTwoSum(second.hi, lo)};
}

// The top 128 bits of a fraction in [-1/2, 1/2] as a double-double.
DoubleDouble toDoubleDouble(const BigFloat& f) {
    const uint64_t top = (static_cast<uint64_t>(f.limb[0]) << 32) | f.limb[1];
    const uint64_t next = (static_cast<uint64_t>(f.limb[2]) << 32) | f.limb[3];
    const double hi = fromInteger53(top >> 11) * powerOfTwo(f.exponent - 53);
    const double lo = fromInteger53(top & 0x7FF) * powerOfTwo(f.exponent - 64) +
                      fromInteger53(next >> 11) * powerOfTwo(f.exponent - 117);
    const DoubleDouble v = fastTwoSum(hi, lo);
    return f.negative ? DoubleDouble{-v.hi, -v.lo} : v;
}

ReducedAngle reduce(double x) {
    if (absolute(x) <= 0.78) return {0, {x, 0}};
    if (absolute(x) < 0x1p20) return reduceCodyWaite(x);
    const HalfPiReduction exact = reduceByHalfPi(x, 8, 4);
    return {exact.quadrant, multiply(toDoubleDouble(exact.fraction), kHalfPi)};
}

struct SinCosParts {
    const SinCosEntry* entry;  // null at j = 0, where sin a = 0 and cos a = 1
    double zh;
    double zl;
    double sinMinusZ;  // sin z - z
    double cosMinusOne;
};

SinCosParts split(DoubleDouble r) {
    const double a = absolute(r.hi);
    // a * 128 rounded to an integer by the shifter: j in the low bits, without conversions.
    const double shifted = a * 128 + kShifter;
    const double nearest = shifted - kShifter;
    const int j = static_cast<int>(bitsOf(shifted) & 0xFF);
    SinCosParts p;
    p.entry = j == 0 ? nullptr : &kSinCosTable[j];
    p.zh = a - nearest * (1.0 / 128);
    p.zl = r.hi < 0 ? -r.lo : r.lo;
    const double z2 = p.zh * p.zh;
    p.sinMinusZ = p.zh * z2 * (-1.0 / 6 + z2 * (1.0 / 120 - z2 * (1.0 / 5040)));
    p.cosMinusOne = z2 * (-0.5 + z2 * (1.0 / 24 - z2 * (1.0 / 720))) - p.zh * p.zl;
    return p;
}

// sin |r| and cos r, each in two forms. The quick form rounds the product of the table
// entry and z, which adds up to 2^-53 of that product to the error.

Approximation sinOfReduced(const SinCosParts& p, bool quick) {
    if (!p.entry) return {fastTwoSum(p.zh, p.zl + p.sinMinusZ), 0};
    const DoubleDouble& s = p.entry->sine;
    const DoubleDouble& c = p.entry->cosine;
    const DoubleDouble cz = quick ? DoubleDouble{c.hi * p.zh, 0} : twoProduct(c.hi, p.zh);
    const DoubleDouble sum = quick ? fastTwoSum(s.hi, cz.hi) : twoSum(s.hi, cz.hi);
    const double small = (sum.lo + cz.lo + s.lo + c.lo * p.zh) + c.hi * (p.zl + p.sinMinusZ);
    return {fastTwoSum(sum.hi, small + s.hi * p.cosMinusOne), absolute(cz.hi) * 0x1p-53};
}

Approximation cosOfReduced(const SinCosParts& p, bool quick) {
    if (!p.entry) return {fastTwoSum(1, p.cosMinusOne), 0};
    const DoubleDouble& s = p.entry->sine;
    const DoubleDouble& c = p.entry->cosine;
    const DoubleDouble sz = quick ? DoubleDouble{s.hi * p.zh, 0} : twoProduct(s.hi, p.zh);
    const DoubleDouble sum = quick ? fastTwoSum(c.hi, -sz.hi) : twoSum(c.hi, -sz.hi);
    const double small = (sum.lo - sz.lo + c.lo - s.lo * p.zh) - s.hi * (p.zl + p.sinMinusZ);
    return {fastTwoSum(sum.hi, small + c.hi * p.cosMinusOne), absolute(sz.hi) * 0x1p-53};
}

DoubleDouble negated(DoubleDouble v) {
    return {-v.hi, -v.lo};
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r; cos x = sin(x + pi/2).
DoubleDouble forQuadrant(const ReducedAngle& reduced, const SinCosParts& parts, bool cosine, bool quick,
                         double& quickError) {
    const int quadrant = (reduced.quadrant + (cosine ? 1 : 0)) & 3;
    const Approximation c = (quadrant & 1) ? cosOfReduced(parts, quick) : sinOfReduced(parts, quick);
    quickError = c.quickError;
    const bool sineNegative = reduced.r.hi < 0;
    const bool negative = (quadrant & 1) ? quadrant == 3 : (quadrant == 2) != sineNegative;
    return negative ? negated(c.value) : c.value;
}

// Tries the quick form, then the full form, then the slow phase.
double rounded(double x, const ReducedAngle& reduced, const SinCosParts& parts, bool cosine) {
    double result, quickError;
    const DoubleDouble quick = forQuadrant(reduced, parts, cosine, true, quickError);
    if (roundsSurelyWithin(quick, quickError + kSinCosFirstPhaseError * absolute(quick.hi), result)) return result;
    if (roundsSurely(forQuadrant(reduced, parts, cosine, false, quickError), kSinCosFirstPhaseError, result)) {
        return result;
    }
    return sinCosSlowPhase(x, cosine);
}

bool special(double x) {
    return x != x || absolute(x) == __builtin_inf();
}

}  // namespace

DoubleDouble sinCosFirstPhase(double x, bool cosine) {
    const ReducedAngle reduced = reduce(x);
    double quickError;
    return forQuadrant(reduced, split(reduced.r), cosine, false, quickError);
}

}  // namespace exactmath

using namespace exactmath;

double exactSin(double x) {
    if (special(x)) return x - x;
    if (absolute(x) < 0x1p-27) return x;  // x^3/6 lies below half an ulp of x
    const ReducedAngle reduced = reduce(x);
    return rounded(x, reduced, split(reduced.r), false);
}

double exactCos(double x) {
    if (special(x)) return x - x;
    if (absolute(x) < 0x1p-27) return 1;  // x^2/2 lies below half an ulp under 1
    const ReducedAngle reduced = reduce(x);
    return rounded(x, reduced, split(reduced.r), true);
}

SinCos exactSinCos(double x) {
    if (special(x) || absolute(x) < 0x1p-27) return {exactSin(x), exactCos(x)};
    const ReducedAngle reduced = reduce(x);
    const SinCosParts parts = split(reduced.r);
    return {rounded(x, reduced, parts, false), rounded(x, reduced, parts, true)};
}
