#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/slow_phase.h"
#include "exactmath/tables.h"

// atan2, first phase. With t = min(|x|,|y|) / max(|x|,|y|) <= 1 and j/128 nearest to t,
// atan t = atan(j/128) + atan z with z = (t - j/128) / (1 + t j/128), |z| <= 2^-8, and
// atan(j/128) from a table; then pi/2 - ., pi - . and the sign by the octant.
// - z is a quotient of exact double-doubles formed with its exact remainder: within
//   2^-100 (the same for t itself at j = 0).
// - atan z - z by its Taylor polynomial to z^9 (the rest below 2^-83 |z|), at most
//   2^-17.5 of the result (at j = 1, where the result may be half of atan(1/128), and
//   at j = 0); its four roundings and the sum's err by below 2^-68 of the result.
// - The sums with the table entry and with pi/2, pi (all results there exceed pi/4) add
//   below 2^-104.
// Altogether below 2^-67.7; the rounding test takes 2^-67.
//
// When x > 0 and |y| < 2^-62 |x|, atan t = t (1 - t^2/3 + ...) lies within a relative
// 2^-124 below t, while a quotient of doubles is never within 2^-108 of a midpoint
// between normal doubles: the result is the correctly rounded quotient. Between
// subnormals the quotient may be a midpoint itself; then atan t lies just below it.

namespace exactmath {
namespace {

double withSignOf(double magnitude, double sign) {
    return doubleFromBits((bitsOf(magnitude) & ~(uint64_t{1} << 63)) | (bitsOf(sign) & (uint64_t{1} << 63)));
}

// floor(log2 |d|) for finite nonzero d.
int binaryExponent(double d) {
    const uint64_t bits = bitsOf(d) & ~(uint64_t{1} << 63);
    if (bits >= (uint64_t{1} << 52)) return static_cast<int>(bits >> 52) - 1023;
    int length = 0;
    for (uint64_t b = bits; b; b >>= 1) ++length;
    return length - 1075;
}

// The significand of |d| as an integer with its trailing zeros removed, and the power of
// two that restores it.
uint64_t oddSignificand(double d, int& exponent) {
    const uint64_t bits = bitsOf(d) & ~(uint64_t{1} << 63);
    const int biased = static_cast<int>(bits >> 52);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) m |= uint64_t{1} << 52;
    while (!(m & 1)) {
        m >>= 1;
        ++exponent;
    }
    return m;
}

// atan z - z for |z| <= 2^-8, from z and z^2.
double atanTail(double z, double z2) { return z * z2 * (-1.0 / 3 + z2 * (0.2 + z2 * (-1.0 / 7 + z2 * (1.0 / 9)))); }

// atan2(y, x) for x > 0 and |y| < 2^-62 x: see above.
double atan2OfTinyRatio(double ay, double x, double y) {
    double q = ay / x;
    if (q <= 0x1p-1022 && q > 0) {
        // The quotient is the midpoint (2N+1) 2^-1075 exactly when the odd parts divide
        // and the powers of two meet there.
        int ey, ex;
        const uint64_t my = oddSignificand(ay, ey);
        const uint64_t mx = oddSignificand(x, ex);
        if (my % mx == 0 && ey - ex == -1075) {
            const uint64_t twiceQ = (bitsOf(q) << 1);
            if (twiceQ > my / mx) q = doubleFromBits(bitsOf(q) - 1);
        }
    }
    return withSignOf(q, y);
}

// num / den in double-double, from the exact remainder num - q den.
DoubleDouble quotient(DoubleDouble num, DoubleDouble den) {
    const double reciprocal = 1 / den.hi;
    const double qh = num.hi * reciprocal;
    const DoubleDouble back = twoProduct(qh, den.hi);
    const double ql = (((num.hi - back.hi) - back.lo) + num.lo - qh * den.lo) * reciprocal;
    return fastTwoSum(qh, ql);
}

// d as hi + lo with hi's last 7 bits clear, so that both halves times j/128 are exact.
DoubleDouble splitForSevenBits(double d) {
    const double hi = doubleFromBits(bitsOf(d) & ~uint64_t{127});
    return {hi, d - hi};
}


// atan(num / den) for 0 <= num <= den, den normal and not above 2^900, in two forms. The
// quick form rounds z = (num - b den) / (den + b num) four times, which adds up to
// 2^-51 |z| to the error. At j = 0 there is only the full form (z = t is the result).
Approximation atanOfRatio(double num, double den, bool quick) {
    const int j = static_cast<int>(num / den * 128 + 0.5);
    if (j == 0) {
        const DoubleDouble t = num / den > 0x1p-200 ? quotient({num, 0}, {den, 0}) : DoubleDouble{num / den, 0};
        const double t2 = t.hi * t.hi;
        return {fastTwoSum(t.hi, t.lo + atanTail(t.hi, t2)), 0};
    }
    // num - b dh is exact since b dh lies within a factor 2 of num; the other products
    // with b are exact too.
    const double b = j * (1.0 / 128);
    const DoubleDouble d = splitForSevenBits(den);
    const DoubleDouble n = splitForSevenBits(num);
    const DoubleDouble& a = kAtanTable[j];
    if (quick) {
        const double z = (num - b * d.hi - b * d.lo) / (den + b * n.hi + b * n.lo);
        const DoubleDouble sum = fastTwoSum(a.hi, z);
        return {fastTwoSum(sum.hi, sum.lo + a.lo + atanTail(z, z * z)), absolute(z) * 0x1.01p-51};
    }
    const DoubleDouble across = twoSum(num - b * d.hi, -b * d.lo);
    const DoubleDouble alongSum = twoSum(den, b * n.hi);
    const DoubleDouble z = quotient(across, fastTwoSum(alongSum.hi, alongSum.lo + b * n.lo));
    const DoubleDouble sum = twoSum(a.hi, z.hi);
    return {fastTwoSum(sum.hi, sum.lo + a.lo + z.lo + atanTail(z.hi, z.hi * z.hi)), 0};
}

DoubleDouble minus(DoubleDouble constant, DoubleDouble v) {
    const DoubleDouble d = twoSum(constant.hi, -v.hi);
    return fastTwoSum(d.hi, d.lo + constant.lo - v.lo);
}

DoubleDouble atan2Phase(double y, double x, bool quick, double& quickError) {
    double ax = absolute(x);
    double ay = absolute(y);
    const bool swapped = ay > ax;
    double num = swapped ? ax : ay;
    double den = swapped ? ay : ax;
    // Scaled together so that the exact remainder of num / den stays in range.
    if (den < 0x1p-900) {
        num *= 0x1p600;
        den *= 0x1p600;
    } else if (den > 0x1p900) {
        num *= 0x1p-600;
        den *= 0x1p-600;
    }
    const Approximation c = atanOfRatio(num, den, quick);
    quickError = c.quickError;
    DoubleDouble v = c.value;
    if (swapped) v = minus(kHalfPi, v);
    if (x < 0) v = minus(kPi, v);
    return y < 0 ? DoubleDouble{-v.hi, -v.lo} : v;
}

}  // namespace

DoubleDouble atan2FirstPhase(double y, double x) {
    double quickError;
    return atan2Phase(y, x, false, quickError);
}

}  // namespace exactmath

using namespace exactmath;

double exactAtan2(double y, double x) {
    if (x != x || y != y) return x + y;
    const double inf = __builtin_inf();
    const double ax = absolute(x);
    const double ay = absolute(y);
    if (y == 0) return (x > 0 || (x == 0 && !(bitsOf(x) >> 63))) ? y : withSignOf(kPi.hi, y);
    if (x == 0) return withSignOf(kHalfPi.hi, y);
    if (ax == inf) {
        if (ay == inf) return withSignOf(x > 0 ? kHalfPi.hi * 0.5 : kThreeQuarterPi, y);
        return withSignOf(x > 0 ? 0.0 : kPi.hi, y);
    }
    if (ay == inf) return withSignOf(kHalfPi.hi, y);
    if (x > 0 && binaryExponent(ay) - binaryExponent(ax) <= -63) return atan2OfTinyRatio(ay, x, y);

    double result, quickError;
    const DoubleDouble quick = atan2Phase(y, x, true, quickError);
    if (roundsSurelyWithin(quick, quickError + kAtan2FirstPhaseError * absolute(quick.hi), result)) return result;
    const DoubleDouble v = atan2FirstPhase(y, x);
    if (roundsSurely(v, kAtan2FirstPhaseError, result)) return result;
    return atan2SlowPhase(y, x, v);
}
