#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/half_pi_reduction.h"
#include "exactmath/sin_cos_quick.h"
#include "exactmath/slow_phase.h"
#include "exactmath/tables.h"

// sin and cos, first phase. x = k pi/2 + r with |r| <= pi/4, then |r| = j/256 + z with
// |z| <= 2^-9 and, with (P, Q) = (sin a, cos a) for sin |r| and (cos a, -sin a) for
// cos r at a = j/256 (from a table),
//   P + Q z + P (cos z - 1) + Q (sin z - z).
// - Reduction: below 2^20, Cody and Waite's with pi/2 in three 33-bit parts (exact
//   products with k < 2^20) and a fourth double, which leaves pi/2 within 2^-153; above,
//   the exact reduction with 8 words of 2/pi (within 2^-170). No double lies within
//   2^-62 of a multiple of pi/2, so r errs by below a relative 2^-71.
// - z = zh + zl, zh = |r_hi| - a exact (Sterbenz), split into 26-bit halves; with the
//   table's 27-bit heads, head(P) + head(Q) zh_1 is exact (fastTwoSum: |P| > 2^-9 >= |Qz|
//   or P = 0). The table's tails, Q's other products and the terms in zl add roundings
//   below 2^-78 of the result.
// - cos z - 1 and sin z - z by Taylor polynomials to z^6 and z^7 (the rest below 2^-79 of
//   the result), with the first-order terms in zl.
// - The largest term left in double, head(P) (cos z - 1), is at most 2^-18 of the result
//   (at j = 1 for sin) and carries five roundings; Q (sin z - z), at most 2^-20.6 of it,
//   six; the two sums that take them in, one each: below 2^-68.5 of the result.
// Altogether below 2^-67.7; the rounding test takes 2^-67.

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

__attribute__((noinline)) ReducedAngle reduceLarge(double x) {
    const HalfPiReduction exact = reduceByHalfPi(x, 8, 4);
    return {exact.quadrant, multiply(toDoubleDouble(exact.fraction), kHalfPi)};
}

// 2^-27 <= |x| < 2^20, the arguments of Cody and Waite's reduction that are not tiny. Below
// pi/4 it gives k = 0 and r = x exactly: no branch there, since filters mix arguments on
// both sides.
bool reducedByCodyWaite(double x) {
    const uint64_t biasedExponent = (bitsOf(x) >> 52) & 0x7FF;
    return biasedExponent - (1023 - 27) < 27 + 20;
}

inline __attribute__((always_inline)) ReducedAngle reduce(double x) {
    return reducedByCodyWaite(x) ? reduceCodyWaite(x) : reduceLarge(x);
}

// a = j/256 + zh with zh exact.
struct TableStep {
    int index;  // j
    double zh;
};

// a * 256 rounded to an integer by the shifter: j in the low bits, without conversions.
TableStep tableStep(double a) {
    const double shifted = a * 256 + kShifter;
    const double nearest = shifted - kShifter;
    return {static_cast<int>(bitsOf(shifted) & 0xFF), a - nearest * (1.0 / 256)};
}

// lo with the sign it has beside |hi|.
double alongMagnitude(double lo, double hi) {
    return doubleFromBits(bitsOf(lo) ^ (bitsOf(hi) & kSignBit));
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r; cos x = sin(x + pi/2).
// The quadrant and the signs are random from call to call: bit operations keep them off
// the branch predictor.
struct Orientation {
    int odd;        // 1 where the value is cos r, 0 where it is sin |r|
    uint64_t sign;  // the result's sign bit
};

Orientation orientation(int quadrantOfX, double rHi, bool cosine) {
    const int quadrant = (quadrantOfX + (cosine ? 1 : 0)) & 3;
    const int odd = quadrant & 1;
    const uint64_t rNegative = bitsOf(rHi) >> 63;
    return {odd, (static_cast<uint64_t>(quadrant >> 1) ^ (rNegative & static_cast<uint64_t>(1 - odd))) << 63};
}

// sin |r| and cos r share everything but the roles of the table's two values.
struct SinCosParts {
    const SinCosEntry* entry;
    double zh;
    double zhHead;  // zh's leading 26 bits
    double zhTail;
    double zl;
    double sinMinusZ;
    double cosMinusOne;
};

SinCosParts split(DoubleDouble r) {
    const TableStep step = tableStep(absolute(r.hi));
    SinCosParts p;
    p.entry = &kSinCosTable[step.index];
    p.zh = step.zh;
    p.zhHead = leadingHalf(p.zh);
    p.zhTail = p.zh - p.zhHead;
    p.zl = alongMagnitude(r.lo, r.hi);
    const double z2 = p.zh * p.zh;
    const double z4 = z2 * z2;
    const double cosPolynomial = z2 * -0.5 + z4 * (1.0 / 24 - z2 * (1.0 / 720));
    p.sinMinusZ = p.zh * (z2 * (-1.0 / 6) + z4 * (1.0 / 120 - z2 * (1.0 / 5040))) + p.zl * cosPolynomial;
    p.cosMinusOne = cosPolynomial - p.zh * p.zl;
    return p;
}

// sin |r| (odd = 0) or cos r (odd = 1), normalised.
DoubleDouble ofReduced(const SinCosParts& p, int odd) {
    const double sign = doubleFromBits(bitsOf(1.0) | static_cast<uint64_t>(odd) << 63);
    const double pHead = p.entry->head[odd];
    const double pTail = p.entry->tail[odd];
    const double qHead = sign * p.entry->head[1 - odd];
    const double qTail = sign * p.entry->tail[1 - odd];
    const double q = qHead + qTail;
    const DoubleDouble lead = fastTwoSum(pHead, qHead * p.zhHead);
    const double small = ((lead.lo + pTail) + (qHead * p.zhTail + qTail * p.zh)) + (q * p.zl + pTail * p.cosMinusOne);
    return fastTwoSum(lead.hi, small + (pHead * p.cosMinusOne + q * p.sinMinusZ));
}

DoubleDouble negated(DoubleDouble v) {
    return {-v.hi, -v.lo};
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r; cos x = sin(x + pi/2).
// The magnitude, and the result's sign bit in `sign`. The quadrant and the signs are
// random from call to call: bit operations keep them off the branch predictor.
DoubleDouble forQuadrant(const ReducedAngle& reduced, const SinCosParts& parts, bool cosine, uint64_t& sign) {
    const Orientation o = orientation(reduced.quadrant, reduced.r.hi, cosine);
    sign = o.sign;
    return ofReduced(parts, o.odd);
}

// The first phase, then the slow phase.
inline __attribute__((always_inline)) double rounded(double x, const ReducedAngle& reduced, const SinCosParts& parts,
                                                     bool cosine) {
    uint64_t sign;
    double result;
    if (!roundsSurely(forQuadrant(reduced, parts, cosine, sign), kSinCosFirstPhaseError, result)) {
        return sinCosSlowPhase(x, cosine);
    }
    return doubleFromBits(bitsOf(result) ^ sign);
}

bool special(double x) {
    return x != x || absolute(x) == __builtin_inf();
}

// One function each for sin and cos, so that each is compiled for its own function.
__attribute__((noinline, target("fma"))) double sinFused(double x) {
    return quick::sinOrCos<FusedArithmetic>(x, false);
}

__attribute__((noinline, target("fma"))) double cosFused(double x) {
    return quick::sinOrCos<FusedArithmetic>(x, true);
}

__attribute__((noinline, target("fma"))) SinCos sinCosFused(double x) {
    return quick::sinCos<FusedArithmetic>(x);
}

__attribute__((noinline, target("fma"))) bool quickPhaseFused(double x, bool cosine, BoundedValue& quick) {
    return quick::phase<FusedArithmetic>(x, cosine, quick);
}

}  // namespace

DoubleDouble sinCosFirstPhase(double x, bool cosine) {
    const ReducedAngle reduced = reduce(x);
    uint64_t sign;
    const DoubleDouble v = forQuadrant(reduced, split(reduced.r), cosine, sign);
    return sign ? negated(v) : v;
}

bool sinCosQuickPhase(double x, bool cosine, BoundedValue& quick) {
    return gQuickFormsFused ? quickPhaseFused(x, cosine, quick) : quick::phase<PlainArithmetic>(x, cosine, quick);
}

__attribute__((noinline)) double sinOrCosBeyondQuick(double x, bool cosine) {
    if (!reducedByCodyWaite(x)) {
        if (special(x)) return x - x;
        // x^3/6 lies below half an ulp of x, x^2/2 below half an ulp under 1.
        if (absolute(x) < 0x1p-27) return cosine ? 1 : x;
    }
    const ReducedAngle reduced = reduce(x);
    return rounded(x, reduced, split(reduced.r), cosine);
}

__attribute__((noinline)) SinCos sinCosBeyondQuick(double x) {
    if (!reducedByCodyWaite(x) && (special(x) || absolute(x) < 0x1p-27)) {
        return {sinOrCosBeyondQuick(x, false), sinOrCosBeyondQuick(x, true)};
    }
    const ReducedAngle reduced = reduce(x);
    const SinCosParts parts = split(reduced.r);
    return {rounded(x, reduced, parts, false), rounded(x, reduced, parts, true)};
}

}  // namespace exactmath

using namespace exactmath;

double exactSin(double x) {
    return gQuickFormsFused ? sinFused(x) : quick::sinOrCos<PlainArithmetic>(x, false);
}

double exactCos(double x) {
    return gQuickFormsFused ? cosFused(x) : quick::sinOrCos<PlainArithmetic>(x, true);
}

SinCos exactSinCos(double x) {
    return gQuickFormsFused ? sinCosFused(x) : quick::sinCos<PlainArithmetic>(x);
}
