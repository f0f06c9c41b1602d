#include <limits>
#include <type_traits>

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/quick_arithmetic.h"
#include "exactmath/slow_phase.h"
#include "exactmath/tables.h"

// exp, quick form, in plain double. x = (256 m + j) ln2/256 + r with |r| <= 2^-9.5, so
// e^x = 2^m * 2^(j/256) * e^r, with T = 2^(j/256) from a table in double-double, and
// e^x / 2^m = T_hi + (T_hi r + (T_hi P(r) + T_lo)), P the Taylor terms of degree 2 to 5.
// For |x| < 707 the result is normal at every scale m. Absolute errors on a value in
// [1, 2.01), in units of 2^-62:
// - r = (x - k (ln2/256)_hi) - k (ln2/256)_lo: the first difference is exact (34-bit
//   constant, |k| < 2^18, Sterbenz), the constant's and the product's errors below 2^-76;
//   r's rounding, 2^-63, becomes 1.002 times T.
// - P leaves out below 2^-66.7, 0.08 times T, and errs by below 2^-71 in double.
// - T_hi r, below 2^-8.5, rounds by 1; T_hi P + T_lo, below 2^-18.9, by 0.001; their sum,
//   below 2^-8.4, by 1; T_lo (r + P) is left out, 0.71.
// Altogether below 3.8. The value is left as T_hi + lo, lo not renormalised: rounding
// lo +- bound in the rounding test loses up to 2^-53 |lo| < 1.5 more. The bound, 5.5 or
// 1.375 * 2^-60, covers both.
//
// exp, first phase (Tang's method), in double-double with the same reduction.
// - r = x - k (ln2/256)_hi - k (ln2/256)_lo: k (ln2/256)_hi is exact (34-bit constant,
//   |k| < 2^18) and so is its difference with x (Sterbenz); the rest errs by below
//   2^-76 absolutely, which becomes a relative error of e^x.
// - e^r - 1 = r + P(r), P the Taylor terms of degree 2 to 6, left out below 2^-78;
//   P <= 2^-19.5 evaluated in double errs by below 2^-71.
// - T (1 + q) with T = table entry: T_hi r_hi exact, the remaining terms are below
//   2^-18 of the result and rounded with an error below 2^-70 of it.
// Altogether below 2^-68.5; the rounding test takes 2^-67.
//
// log, first phase. x = 2^e m with m in [sqrt(1/2), sqrt(2)); for m in [j/256, (j+1)/256)
// a table gives c near 1/m and -log c, and log x = e ln2 - log c + log1p(r),
// r = m c - 1 exact in double-double, |r| <= 2^-8. Near m = 1, c = 1 and r = m - 1, so
// that results near 0 keep their relative precision.
// - log1p(r) = r - r^2/2 + r^3 Q(r): r - r^2/2 in double-double (r_hi^2 exact), Q of
//   degree 6 leaves out below 2^-72 |r|; r^3 Q <= 2^-17.5 |r| errs by below 2^-69 |r|.
// - The table path (c != 1) has |result| >= 2^-8 >= |r|; e ln2 and -log c are sums of
//   exact products and double-doubles within 2^-104.
// Altogether below 2^-68; the rounding test takes 2^-67.
//
// log, quick form, in plain double. x = 2^e m, m in [1, 2), m = h + t with h = 1 + j/256
// its leading bits; a table gives c of 9 significant bits near 1/m, h c - 1 and L = -log c
// (from j = 106 on -log 2c, and e + 1 in place of e, so that results near 0 from below
// keep their precision), and log x = s ln2 + L + log1p(r), r = (h c - 1) + t c.
// - r is exact: t c (44 + 9 bits) and h c - 1 are multiples of 2^-61, and so is their sum,
//   |r| <= 2^-8. s ln2_hi + L_hi is exact (multiples of 2^-42 below 2^10) and at least |r|
//   unless 0 (checked by the table's generator), so fastTwoSum adds r exactly.
// - log1p(r) - r = r^2 Q(r), Q the Taylor terms to degree 8 divided by r^2, left out below
//   2^-59 r^2; Q = a + r^2 (b + r^2 c) with a = -1/2 + r/3, b = -1/4 + r/5 and
//   c = -1/6 + r/7 - r^2/8, in double: a errs by 2^-54 + 2^-61, the term r^2 (.), below
//   2^-17.9, by 2^-68, and the sum Q by 2^-54: Q by below 1.02 * 2^-53. In lo = r^2 Q + .,
//   r^2 and the product err by 2^-53 of their size each (|Q| <= 0.503), Q's error adds
//   1.02 * 2^-53 r^2 and lo's own rounding 0.51 * 2^-53 r^2 + 2^-105 |lead.hi|: below
//   1.3 * 2^-52 r^2.
// - s ln2_lo + L_lo, with its roundings and those of its two additions, errs by below
//   2^-83.5 where s != 0 and 2^-94 where s = 0; |log x| is at least 0.34 where s != 0 and
//   2^-8 where L != 0. With the rounding of lead.lo in lo, below 2^-80 |log x|.
// Altogether below 2^-51 r^2 + 2^-65 |log x|, the second term also keeping the rounding
// test's widening sound. The value is left as lead.hi + lo, lo not renormalised: with
// |lo| <= r^2/2 + 2^-52 |lead.hi|, rounding lo +- bound in the test loses up to
// 2^-54 r^2 + 2^-105 |lead.hi| more, which the bound's 2^-54 r^2 and its widening cover.

namespace exactmath {
namespace {

DoubleDouble expOfReduced(DoubleDouble r, DoubleDouble t) {
    const double rh = r.hi;
    const double p = rh * rh * (0.5 + rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720)))));
    const DoubleDouble tr = twoProduct(t.hi, rh);
    const DoubleDouble sum = fastTwoSum(t.hi, tr.hi);
    const double lo = sum.lo + tr.lo + t.lo + t.lo * rh + t.hi * (r.lo + r.lo * rh + p);
    return fastTwoSum(sum.hi, lo);
}

// log(1 + r) for r = r.hi + r.lo, |r| <= 2^-8.
DoubleDouble log1pOfReduced(DoubleDouble r) {
    const double rh = r.hi;
    const DoubleDouble square = twoProduct(rh, rh);
    const DoubleDouble lead = fastTwoSum(rh, -0.5 * square.hi);
    const double small = lead.lo + r.lo - 0.5 * square.lo - rh * r.lo;
    const double q = 1.0 / 3 + rh * (-0.25 + rh * (0.2 + rh * (-1.0 / 6 + rh * (1.0 / 7 + rh * (-0.125 + rh / 9)))));
    const double cube = rh * square.hi * q;
    return fastTwoSum(lead.hi, small + cube);
}

// k, the integer nearest to x 256/ln2, as a double; j = k mod 256 and scale = (k - j)/256.
double expReduction(double x, int& j, int& scale) {
    const double kd = (x * k256OverLn2 + kShifter) - kShifter;
    const int k = static_cast<int>(kd);
    j = k & 255;
    scale = (k - j) / 256;
    return kd;
}

DoubleDouble expPhase(double x, int& scale) {
    int j;
    const double kd = expReduction(x, j, scale);
    const DoubleDouble r = twoSum(x - kd * kLn2Over256Hi, -kd * kLn2Over256Lo);
    return expOfReduced(r, kExp2Table[j]);
}

// For |x| < 707; the error is absolute, on e^x / 2^scale.
template <class Arithmetic>
__attribute__((always_inline)) inline BoundedValue expQuickForm(double x, int& scale) {
    int j;
    const double kd = expReduction(x, j, scale);
    const double r = Arithmetic::multiplyAdd(-kd, kLn2Over256Lo, x - kd * kLn2Over256Hi);
    const double r2 = r * r;
    const double p = Arithmetic::multiplyAdd(r2, Arithmetic::multiplyAdd(r, 1.0 / 6, 0.5),
                                             (r2 * r2) * Arithmetic::multiplyAdd(r, 1.0 / 120, 1.0 / 24));
    const DoubleDouble& t = kExp2Table[j];
    return {{t.hi, Arithmetic::multiplyAdd(t.hi, r, Arithmetic::multiplyAdd(t.hi, p, t.lo))}, 0x1.6p-60};
}

// For finite x > 0, the bits of x 2^shift, a normal double: for subnormal x, the
// significand's leading one moved up to the exponent field's lowest bit gives exactly that
// double, with no floating-point operation on a subnormal (which many CPUs run slowly).
uint64_t normalBits(double x, int& shift) {
    const uint64_t bits = bitsOf(x);
    shift = bits < (uint64_t{1} << 52) ? __builtin_clzll(bits) - 11 : 0;
    return bits << shift;
}

// The bits of m in [1, 2) for the normal double 2^e m of the given bits.
uint64_t significandBits(uint64_t bits) {
    return (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52);
}

// x = 2^e m, m in [1, 2), for finite x > 0: e, and m's bits.
int binaryExponent(double x, uint64_t& mantissaBits) {
    int shift;
    const uint64_t bits = normalBits(x, shift);
    mantissaBits = significandBits(bits);
    return static_cast<int>(bits >> 52) - 1023 - shift;
}

// m c - 1, exactly (see above): in one fused operation, or from m's head h = 1 + j/256 as
// (h c - 1) + (m - h) c.
template <class Arithmetic>
__attribute__((always_inline)) inline double logReduced(uint64_t mantissaBits, const LogShortEntry& entry) {
    const double m = doubleFromBits(mantissaBits);
    if constexpr (std::is_same_v<Arithmetic, FusedArithmetic>) return Arithmetic::multiplyAdd(m, entry.multiplier, -1);
    const double tail = m - doubleFromBits(mantissaBits & ~((uint64_t{1} << 44) - 1));
    return entry.headReduction + tail * entry.multiplier;
}

// The quick form of log(x 2^-shift), from the bits of a normal x.
template <class Arithmetic>
__attribute__((always_inline)) inline BoundedValue logQuickForm(uint64_t bits, int shift) {
    const int j = static_cast<int>((bits >> 44) & 255);
    const LogShortEntry& entry = kLogShortTable[j];
    const double r = logReduced<Arithmetic>(significandBits(bits), entry);
    // The exponent e, or e + 1 from the halving index on, in one subtraction: significands
    // below the halving index's borrow one from the exponent field.
    constexpr uint64_t kHalvingStart = (uint64_t{1022} << 52) | (uint64_t{kLogHalvingIndex} << 44);
    const int scale = static_cast<int>(static_cast<int64_t>(bits - kHalvingStart) >> 52) - shift;
    const DoubleDouble lead = fastTwoSum(Arithmetic::multiplyAdd(scale, kLn2Hi, entry.minusLog.hi), r);
    const double r2 = r * r;
    // (log1p(r) - r) / r^2 = a + r^2 (b + r^2 c), by pairs of terms so that the chain of
    // dependent operations stays short.
    const double a = Arithmetic::multiplyAdd(r, 1.0 / 3, -0.5);
    const double b = Arithmetic::multiplyAdd(r, 0.2, -0.25);
    const double c = Arithmetic::multiplyAdd(r2, -0.125, Arithmetic::multiplyAdd(r, 1.0 / 7, -1.0 / 6));
    const double quotient = Arithmetic::multiplyAdd(r2, Arithmetic::multiplyAdd(r2, c, b), a);
    const double known = Arithmetic::multiplyAdd(scale, kLn2Lo, entry.minusLog.lo) + lead.lo;
    const double lo = Arithmetic::multiplyAdd(r2, quotient, known);
    return {{lead.hi, lo}, Arithmetic::multiplyAdd(r2, 0x1.2p-51, __builtin_fabs(lead.hi) * 0x1p-65)};
}

DoubleDouble logPhase(double x) {
    uint64_t mantissaBits = 0;
    int e = binaryExponent(x, mantissaBits);
    double m = doubleFromBits(mantissaBits);
    if (m >= 1.4142135623730951) {  // sqrt(2), rounded up from below
        m *= 0.5;
        ++e;
    }
    const LogTableEntry& entry = kLogTable[static_cast<int>(m * 256) - kLogFirstIndex];
    const DoubleDouble product = twoProduct(m, entry.multiplier);
    const DoubleDouble log1p = log1pOfReduced(twoSum(product.hi - 1, product.lo));
    if (e == 0 && entry.multiplier == 1) return log1p;

    const DoubleDouble lead = twoSum(e * kLn2Hi, entry.minusLog.hi);
    const DoubleDouble sum = twoSum(lead.hi, log1p.hi);
    return fastTwoSum(sum.hi, sum.lo + lead.lo + log1p.lo + entry.minusLog.lo + e * kLn2Lo);
}

}  // namespace

DoubleDouble expFirstPhase(double x, int& scale) {
    return expPhase(x, scale);
}
namespace {

__attribute__((noinline, target("fma"))) BoundedValue expQuickFused(double x, int& scale) {
    return expQuickForm<FusedArithmetic>(x, scale);
}
__attribute__((noinline, target("fma"))) BoundedValue logQuickFused(uint64_t bits, int shift) {
    return logQuickForm<FusedArithmetic>(bits, shift);
}

}  // namespace

BoundedValue expQuickPhase(double x, int& scale) {
    return gQuickFormsFused ? expQuickFused(x, scale) : expQuickForm<PlainArithmetic>(x, scale);
}
DoubleDouble logFirstPhase(double x) {
    return logPhase(x);
}

BoundedValue logQuickPhase(double x) {
    int shift;
    const uint64_t bits = normalBits(x, shift);
    return gQuickFormsFused ? logQuickFused(bits, shift) : logQuickForm<PlainArithmetic>(bits, shift);
}

}  // namespace exactmath

using namespace exactmath;

namespace {

// Whether v 2^scale, v = e^x / 2^scale normalised, may lie below 2^-1022, where rounding v
// to 53 bits and then scaling would round twice. v lies in [0.998, 2).
bool belowNormal(DoubleDouble v, int scale) {
    return scale < -1022 || (scale == -1022 && v.hi < 1);
}

// v 2^scale rounded to a multiple of 2^-1074, where belowNormal(v, scale), when v lies
// within a relative 2^-67 of the exact value. With
// V = v 2^(scale + 1074) < 2^52 (exact scaling) and n the integer nearest to V_hi, the
// fraction f = V_hi - n is exact and f + V_lo errs by below 2^-53: the result is n or its
// neighbour unless V lies too close to n +- 1/2. e^x is never exactly halfway.
bool roundsSurelySubnormal(DoubleDouble v, int scale, double& result) {
    const double factor = powerOfTwo(scale + 1074);
    const DoubleDouble big = {v.hi * factor, v.lo * factor};
    const double n = (big.hi + 0x1p52) - 0x1p52;
    const double fraction = (big.hi - n) + big.lo;
    const double error = big.hi * 0x1p-67 + 0x1p-53;
    const double distance = absolute(fraction);
    if (absolute(distance - 0.5) <= error) return false;
    const double step = distance < 0.5 ? 0 : (fraction < 0 ? -1 : 1);
    result = (n + step) * 0x1p-1074;
    return true;
}

// e^x for x >= 707 or x <= -707, or |x| < 2^-54, or NaN.
__attribute__((noinline)) double expOutsideQuickRange(double x) {
    if (x != x) return x + x;
    if (x >= 710) return std::numeric_limits<double>::infinity();
    if (x <= -746) return 0;
    if (absolute(x) < 0x1p-54) return 1;
    int scale = 0;
    const DoubleDouble v = expFirstPhase(x, scale);
    double result;
    if (belowNormal(v, scale)) return roundsSurelySubnormal(v, scale, result) ? result : expSlowPhase(x);
    if (!roundsSurely(v, kExpFirstPhaseError, result)) return expSlowPhase(x);
    // At 1024 the scaling in two steps overflows exactly when the rounded result does.
    return scale > 1023 ? result * powerOfTwo(scale - 1) * 2 : result * powerOfTwo(scale);
}

// The quick form, then the first phase, then the slow phase, for |x| in [2^-54, 707).
template <class Arithmetic>
__attribute__((always_inline)) inline double expInQuickRange(double x) {
    int scale;
    const BoundedValue quick = expQuickForm<Arithmetic>(x, scale);
    double result;
    if (!roundsSurelyWithin(quick.value, quick.error, result) &&
        !roundsSurely(expFirstPhase(x, scale), kExpFirstPhaseError, result)) {
        return expSlowPhase(x);
    }
    return result * powerOfTwo(scale);
}

__attribute__((noinline, target("fma"))) double expFused(double x) {
    return expInQuickRange<FusedArithmetic>(x);
}

// The same for log, for x > 0 with the bits of x 2^shift, a normal double.
template <class Arithmetic>
__attribute__((always_inline)) inline double logOfPositive(double x, uint64_t bits, int shift) {
    const BoundedValue quick = logQuickForm<Arithmetic>(bits, shift);  // exactly 0 for x = 1
    double result;
    if (roundsSurelyWithin(quick.value, quick.error, result)) return result;
    const DoubleDouble v = logFirstPhase(x);
    if (roundsSurely(v, kLogFirstPhaseError, result)) return result;
    return logSlowPhase(x, v);
}

__attribute__((noinline, target("fma"))) double logOfSubnormalFused(double x, uint64_t bits, int shift) {
    return logOfPositive<FusedArithmetic>(x, bits, shift);
}

// log x for x subnormal, 0, negative, infinite or NaN.
__attribute__((noinline)) double logOutsideNormal(double x) {
    if (bitsOf(x) - 1 < (uint64_t{1} << 52) - 1) {  // subnormal and positive
        int shift;
        const uint64_t bits = normalBits(x, shift);
        return gQuickFormsFused ? logOfSubnormalFused(x, bits, shift) : logOfPositive<PlainArithmetic>(x, bits, shift);
    }
    if (x != x) return x + x;
    if (x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<double>::infinity();
    return x;  // +infinity
}

template <class Arithmetic>
__attribute__((always_inline)) inline double logWith(double x) {
    // x normal and positive, compared as bits, which order like the magnitudes.
    constexpr uint64_t kSmallestNormal = uint64_t{1} << 52;
    if (bitsOf(x) - kSmallestNormal >= bitsOf(std::numeric_limits<double>::infinity()) - kSmallestNormal) {
        return logOutsideNormal(x);
    }
    return logOfPositive<Arithmetic>(x, bitsOf(x), 0);
}

__attribute__((noinline, target("fma"))) double logFused(double x) {
    return logWith<FusedArithmetic>(x);
}

}  // namespace

double exactExp(double x) {
    // |x| in [2^-54, 707), compared as bits, which order like the magnitudes.
    constexpr uint64_t kSmallest = uint64_t{1023 - 54} << 52;
    if ((bitsOf(x) & ~kSignBit) - kSmallest >= bitsOf(707.0) - kSmallest) return expOutsideQuickRange(x);
    return gQuickFormsFused ? expFused(x) : expInQuickRange<PlainArithmetic>(x);
}

double exactLog(double x) {
    return gQuickFormsFused ? logFused(x) : logWith<PlainArithmetic>(x);
}
