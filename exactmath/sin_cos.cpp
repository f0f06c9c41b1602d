#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/half_pi_reduction.h"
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

// a = j/256 + zh with zh exact, and the table's entry at j/256.
struct TableStep {
    const SinCosEntry* entry;
    double zh;
};

TableStep tableStep(double a) {
    // a * 256 rounded to an integer by the shifter: j in the low bits, without conversions.
    const double shifted = a * 256 + kShifter;
    const double nearest = shifted - kShifter;
    return {&kSinCosTable[bitsOf(shifted) & 0xFF], a - nearest * (1.0 / 256)};
}

// v's leading 26 bits (Veltkamp), so that a table head times them is exact.
double leadingHalf(double v) {
    const double splitter = v * 134217729.0;  // 2^27 + 1
    return splitter - (splitter - v);
}

// lo with the sign it has beside |hi|.
double alongMagnitude(double lo, double hi) {
    return doubleFromBits(bitsOf(lo) ^ (bitsOf(hi) & kSignBit));
}

SinCosParts split(DoubleDouble r) {
    const TableStep step = tableStep(absolute(r.hi));
    SinCosParts p;
    p.entry = step.entry;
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

// The quick form, in plain double, in front of the first phase: for 2^-27 <= |x| < 2^20
// where the reduced |r| >= 2^-12, the same identity as the first phase with shorter
// polynomials and without normalising the sum. Relative to the result V, with u = 2^-53
// and the worst case sin |r| at j = 1 (P/V <= 2, |Q z|/V <= 1):
// - Reduction: y = x - k part1 and k part2 are exact (k < 2^20, 33-bit parts), and so is
//   the error of r_hi = y - k part2 (fastTwoSum, as |y| > k part2 once |r_hi| >= 2^-12);
//   k times the rest of pi/2 (part3 + part4, one double within 2^-122) rounds by 2^-101.6:
//   r errs by below 2^-88 |r|.
// - cos z - 1 to z^4 leaves P z^6/720 <= 2^-62.5 V; sin z - z to z^5 leaves 2^-66.3 V;
//   the terms in zl (|zl| <= 2^-37 |r|) beyond those kept, 2^-66.6 V.
// - Roundings: the terms of `small` reach 2^-17.7 V; ten roundings at that size, the
//   polynomials' own included, make 2^-67.7 V; the table's tails err by 2^-80 of P and Q.
// Altogether below 2^-62.3 V; the test takes 2^-62. Its ends are formed from hi and an
// unnormalised small (|small| <= 2^-17.5 |hi|): rounding small +- bound loses up to
// 2^-70.5 |hi|, which the widening of 2^-7 of the bound covers.
constexpr double kQuickError = 0x1p-62;
constexpr double kHalfPiRest = kHalfPiPart3 + kHalfPiPart4;

struct QuickParts {
    const SinCosEntry* entry;
    int quadrant;
    double rHi;
    double zh;
    double zhHead;  // zh's leading 26 bits
    double zhTail;
    double zl;
    double sinMinusZ;
    double cosMinusOne;
};

// False where |r| < 2^-12, which the quick form leaves to the first phase.
inline __attribute__((always_inline)) bool quickSplit(double x, QuickParts& p) {
    const double shifted = x * kTwoOverPi + kShifter;
    const double k = shifted - kShifter;
    const double y = x - k * kHalfPiPart1;
    const double second = k * kHalfPiPart2;
    p.rHi = y - second;
    const double a = absolute(p.rHi);
    if (!(a >= 0x1p-12)) return false;
    const double rLo = ((y - p.rHi) - second) - k * kHalfPiRest;
    p.quadrant = static_cast<int>(static_cast<uint32_t>(bitsOf(shifted)) & 3);
    const TableStep step = tableStep(a);
    p.entry = step.entry;
    p.zh = step.zh;
    p.zhHead = leadingHalf(p.zh);
    p.zhTail = p.zh - p.zhHead;
    p.zl = alongMagnitude(rLo, p.rHi);
    const double z2 = p.zh * p.zh;
    const double cosPolynomial = z2 * (-0.5 + z2 * (1.0 / 24));
    p.sinMinusZ = p.zh * (z2 * (-1.0 / 6 + z2 * (1.0 / 120))) + p.zl * cosPolynomial;
    p.cosMinusOne = cosPolynomial - p.zh * p.zl;
    return true;
}

// hi + small, within kQuickError of sin |r| (odd = 0) or cos r (odd = 1).
DoubleDouble quickOfReduced(const QuickParts& p, int odd) {
    const double sign = doubleFromBits(bitsOf(1.0) | static_cast<uint64_t>(odd) << 63);
    const double pHead = p.entry->head[odd];
    const double pTail = p.entry->tail[odd];
    const double qHead = sign * p.entry->head[1 - odd];
    const double qTail = sign * p.entry->tail[1 - odd];
    const double q = qHead + qTail;
    const double product = qHead * p.zhHead;
    const double hi = pHead + product;
    const double lo = product - (hi - pHead);
    const double large = (pHead + pTail) * p.cosMinusOne + q * p.sinMinusZ;
    const double small = ((lo + pTail) + (qHead * p.zhTail + qTail * p.zh)) + (q * p.zl + large);
    return {hi, small};
}

// Ziv's test for the quick form's unnormalised value.
bool quickRoundsSurely(DoubleDouble v, double& result) {
    const double bound = absolute(v.hi) * (kQuickError * (1 + 0x1p-7));
    const double up = v.hi + (v.lo + bound);
    const double down = v.hi + (v.lo - bound);
    result = up;
    return up == down;
}

inline __attribute__((always_inline)) bool quickRounded(const QuickParts& p, bool cosine, double& result) {
    const Orientation o = orientation(p.quadrant, p.rHi, cosine);
    double magnitude;
    if (!quickRoundsSurely(quickOfReduced(p, o.odd), magnitude)) return false;
    result = doubleFromBits(bitsOf(magnitude) ^ o.sign);
    return true;
}

bool special(double x) {
    return x != x || absolute(x) == __builtin_inf();
}

}  // namespace

DoubleDouble sinCosFirstPhase(double x, bool cosine) {
    const ReducedAngle reduced = reduce(x);
    uint64_t sign;
    const DoubleDouble v = forQuadrant(reduced, split(reduced.r), cosine, sign);
    return sign ? negated(v) : v;
}

bool sinCosQuickPhase(double x, bool cosine, BoundedValue& quick) {
    QuickParts parts;
    if (!(reducedByCodyWaite(x) && quickSplit(x, parts))) return false;
    const Orientation o = orientation(parts.quadrant, parts.rHi, cosine);
    const DoubleDouble v = quickOfReduced(parts, o.odd);
    quick = {o.sign ? negated(v) : v, kQuickError * absolute(v.hi)};
    return true;
}

}  // namespace exactmath

using namespace exactmath;

namespace {

// The first phase, then the slow phase, for what the quick form leaves open.
__attribute__((noinline)) double sinOrCosBeyondQuick(double x, bool cosine) {
    const ReducedAngle reduced = reduce(x);
    return rounded(x, reduced, split(reduced.r), cosine);
}

inline __attribute__((always_inline)) double sinOrCos(double x, bool cosine) {
    QuickParts parts;
    double result;
    if (quickSplit(x, parts) && quickRounded(parts, cosine, result)) return result;
    return sinOrCosBeyondQuick(x, cosine);
}

}  // namespace

double exactSin(double x) {
    if (!reducedByCodyWaite(x)) {
        if (special(x)) return x - x;
        if (absolute(x) < 0x1p-27) return x;  // x^3/6 lies below half an ulp of x
        return sinOrCosBeyondQuick(x, false);
    }
    return sinOrCos(x, false);
}

double exactCos(double x) {
    if (!reducedByCodyWaite(x)) {
        if (special(x)) return x - x;
        if (absolute(x) < 0x1p-27) return 1;  // x^2/2 lies below half an ulp under 1
        return sinOrCosBeyondQuick(x, true);
    }
    return sinOrCos(x, true);
}

SinCos exactSinCos(double x) {
    if (!reducedByCodyWaite(x) && (special(x) || absolute(x) < 0x1p-27)) return {exactSin(x), exactCos(x)};
    QuickParts parts;
    SinCos both;
    if (reducedByCodyWaite(x) && quickSplit(x, parts)) {
        const bool sineDone = quickRounded(parts, false, both.sine);
        const bool cosineDone = quickRounded(parts, true, both.cosine);
        if (sineDone && cosineDone) return both;
        if (!sineDone) both.sine = sinOrCosBeyondQuick(x, false);
        if (!cosineDone) both.cosine = sinOrCosBeyondQuick(x, true);
        return both;
    }
    const ReducedAngle reduced = reduce(x);
    const SinCosParts firstPhaseParts = split(reduced.r);
    return {rounded(x, reduced, firstPhaseParts, false), rounded(x, reduced, firstPhaseParts, true)};
}
