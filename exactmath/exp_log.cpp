#include <limits>

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/slow_phase.h"
#include "exactmath/tables.h"

// exp, first phase (Tang's method). x = (256 m + j) ln2/256 + r with |r| <= 2^-9.5, so
// e^x = 2^m * 2^(j/256) * e^r, with 2^(j/256) from a table in double-double.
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

namespace exactmath {
namespace {

// The quick form rounds T_hi r_hi, adding up to 2^-53 of it (2^-62.5 of the result).
Approximation expOfReduced(DoubleDouble r, DoubleDouble t, bool quick) {
    const double rh = r.hi;
    const double p = rh * rh * (0.5 + rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720)))));
    const DoubleDouble tr = quick ? DoubleDouble{t.hi * rh, 0} : twoProduct(t.hi, rh);
    const DoubleDouble sum = fastTwoSum(t.hi, tr.hi);
    const double lo = sum.lo + tr.lo + t.lo + t.lo * rh + t.hi * (r.lo + r.lo * rh + p);
    return {fastTwoSum(sum.hi, lo), absolute(tr.hi) * 0x1p-53};
}

// log(1 + r) for r = r.hi + r.lo, |r| <= 2^-8. The quick form rounds r_hi^2, adding up
// to 2^-54 of it (2^-62 |r|).
Approximation log1pOfReduced(DoubleDouble r, bool quick) {
    const double rh = r.hi;
    const DoubleDouble square = quick ? DoubleDouble{rh * rh, 0} : twoProduct(rh, rh);
    const DoubleDouble lead = fastTwoSum(rh, -0.5 * square.hi);
    const double small = lead.lo + r.lo - 0.5 * square.lo - rh * r.lo;
    const double q = 1.0 / 3 + rh * (-0.25 + rh * (0.2 + rh * (-1.0 / 6 + rh * (1.0 / 7 + rh * (-0.125 + rh / 9)))));
    const double cube = rh * square.hi * q;
    return {fastTwoSum(lead.hi, small + cube), square.hi * 0x1p-54};
}

Approximation expPhase(double x, bool quick, int& scale) {
    const double kd = (x * k256OverLn2 + kShifter) - kShifter;
    const int k = static_cast<int>(kd);
    const int j = k & 255;
    scale = (k - j) / 256;
    const DoubleDouble r = twoSum(x - kd * kLn2Over256Hi, -kd * kLn2Over256Lo);
    return expOfReduced(r, kExp2Table[j], quick);
}

Approximation logPhase(double x, bool quick) {
    uint64_t bits = bitsOf(x);
    int e = 0;
    if (bits < (uint64_t{1} << 52)) {  // subnormal: scale into the normal range first
        bits = bitsOf(x * 0x1p54);
        e = -54;
    }
    e += static_cast<int>(bits >> 52) - 1023;
    double m = doubleFromBits((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    if (m >= 1.4142135623730951) {  // sqrt(2), rounded up from below
        m *= 0.5;
        ++e;
    }
    const LogTableEntry& entry = kLogTable[static_cast<int>(m * 256) - kLogFirstIndex];
    const DoubleDouble product = twoProduct(m, entry.multiplier);
    const Approximation log1p = log1pOfReduced(twoSum(product.hi - 1, product.lo), quick);
    if (e == 0 && entry.multiplier == 1) return log1p;

    const DoubleDouble lead = twoSum(e * kLn2Hi, entry.minusLog.hi);
    const DoubleDouble sum = twoSum(lead.hi, log1p.value.hi);
    return {fastTwoSum(sum.hi, sum.lo + lead.lo + log1p.value.lo + entry.minusLog.lo + e * kLn2Lo), log1p.quickError};
}

}  // namespace

DoubleDouble expFirstPhase(double x, int& scale) {
    return expPhase(x, false, scale).value;
}
DoubleDouble logFirstPhase(double x) {
    return logPhase(x, false).value;
}

}  // namespace exactmath

using namespace exactmath;

double exactExp(double x) {
    if (x != x) return x + x;
    if (x >= 710) return std::numeric_limits<double>::infinity();
    if (x <= -746) return 0;
    if (absolute(x) < 0x1p-54) return 1;
    int scale = 0;
    const Approximation quick = expPhase(x, true, scale);
    // Beyond these scales the result may be subnormal or overflow, where the test is unsound.
    if (scale < -1021 || scale > 1023) return expSlowPhase(x);
    double result;
    const double bound = quick.quickError + kExpFirstPhaseError * absolute(quick.value.hi);
    if (roundsSurelyWithin(quick.value, bound, result)) return result * powerOfTwo(scale);
    if (roundsSurely(expFirstPhase(x, scale), kExpFirstPhaseError, result)) return result * powerOfTwo(scale);
    return expSlowPhase(x);
}

double exactLog(double x) {
    if (x != x) return x + x;
    if (x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;
    if (x == 1) return 0;
    const Approximation quick = logPhase(x, true);
    double result;
    if (roundsSurelyWithin(quick.value, quick.quickError + kLogFirstPhaseError * absolute(quick.value.hi), result)) {
        return result;
    }
    const DoubleDouble v = logFirstPhase(x);
    if (roundsSurely(v, kLogFirstPhaseError, result)) return result;
    return logSlowPhase(x, v);
}
