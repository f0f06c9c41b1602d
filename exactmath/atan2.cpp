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
double atanTail(double z, double z2) {
    return z * z2 * (-1.0 / 3 + z2 * (0.2 + z2 * (-1.0 / 7 + z2 * (1.0 / 9))));
}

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

// atan2(y, x) = sign(y) (offset + direction atan(num / den)) with num <= den from |y|
// and |x|, scaled together so that the exact remainders of num / den stay in range.
struct Octant {
    double num;
    double den;
    DoubleDouble offset;  // 0, pi/2 or pi
    double direction;     // +1 or -1
    bool negative;
};

Octant octantOf(double y, double x) {
    const bool swapped = absolute(y) > absolute(x);
    Octant o;
    o.num = swapped ? absolute(x) : absolute(y);
    o.den = swapped ? absolute(y) : absolute(x);
    if (o.den < 0x1p-900) {
        o.num *= 0x1p600;
        o.den *= 0x1p600;
    } else if (o.den > 0x1p900) {
        o.num *= 0x1p-600;
        o.den *= 0x1p-600;
    }
    // pi/2 - a when swapped, pi - a when x < 0, and pi - (pi/2 - a) = pi/2 + a for both.
    const DoubleDouble zero = {0, 0};
    o.offset = swapped ? kHalfPi : (x < 0 ? kPi : zero);
    o.direction = swapped == (x < 0) ? 1 : -1;
    o.negative = y < 0;
    return o;
}

int tableIndex(const Octant& o) {
    return static_cast<int>(o.num / o.den * 128 + 0.5);
}

// offset + direction v, negated for y < 0; the sum's result exceeds pi/4 when offset != 0.
DoubleDouble placed(const Octant& o, DoubleDouble v) {
    const DoubleDouble sum = twoSum(o.offset.hi, o.direction * v.hi);
    const DoubleDouble r = fastTwoSum(sum.hi, sum.lo + o.offset.lo + o.direction * v.lo);
    return o.negative ? DoubleDouble{-r.hi, -r.lo} : r;
}

// atan(num / den) for 0 <= num <= den, den normal and not above 2^900.
DoubleDouble atanOfRatio(double num, double den, int j) {
    if (j == 0) {
        const DoubleDouble t = num / den > 0x1p-200 ? quotient({num, 0}, {den, 0}) : DoubleDouble{num / den, 0};
        return fastTwoSum(t.hi, t.lo + atanTail(t.hi, t.hi * t.hi));
    }
    // num - b dh is exact since b dh lies within a factor 2 of num; the other products
    // with b are exact too.
    const double b = j * (1.0 / 128);
    const DoubleDouble d = splitForSevenBits(den);
    const DoubleDouble n = splitForSevenBits(num);
    const DoubleDouble across = twoSum(num - b * d.hi, -b * d.lo);
    const DoubleDouble alongSum = twoSum(den, b * n.hi);
    const DoubleDouble z = quotient(across, fastTwoSum(alongSum.hi, alongSum.lo + b * n.lo));
    const DoubleDouble& a = kAtanTable[j];
    const DoubleDouble sum = twoSum(a.hi, z.hi);
    return fastTwoSum(sum.hi, sum.lo + a.lo + z.lo + atanTail(z.hi, z.hi * z.hi));
}

// The quick form: z rounded four times, which adds up to 2^-51 |z| to the error, and the
// table entry folded into the offset. Not at j = 0 without an offset, where z is the
// whole result.
bool quickAtan2(const Octant& o, int j, double& result) {
    if (j == 0 && o.offset.hi == 0) return false;
    const double b = j * (1.0 / 128);
    const DoubleDouble d = splitForSevenBits(o.den);
    const DoubleDouble n = splitForSevenBits(o.num);
    const double z = (o.num - b * d.hi - b * d.lo) / (o.den + b * n.hi + b * n.lo);
    const DoubleDouble& a = kAtanTable[j];
    const DoubleDouble start = twoSum(o.offset.hi, o.direction * a.hi);  // exceeds 2^-7 > |z|
    const DoubleDouble sum = fastTwoSum(start.hi, o.direction * z);
    const double lo = sum.lo + start.lo + o.offset.lo + o.direction * (a.lo + atanTail(z, z * z));
    const DoubleDouble v = fastTwoSum(sum.hi, lo);
    if (!roundsSurelyWithin(v, absolute(z) * 0x1.01p-51 + kAtan2FirstPhaseError * absolute(v.hi), result)) return false;
    result = withSignOf(result, o.negative ? -1.0 : 1.0);
    return true;
}

}  // namespace

DoubleDouble atan2FirstPhase(double y, double x) {
    const Octant o = octantOf(y, x);
    return placed(o, atanOfRatio(o.num, o.den, tableIndex(o)));
}

namespace {

// The quick form, the first phase, then the slow phase, for finite nonzero x and y
// unless x > 0 and |y| < 2^-62 |x|.
inline double atan2Rounded(double y, double x) {
    const Octant o = octantOf(y, x);
    const int j = tableIndex(o);
    double result;
    if (quickAtan2(o, j, result)) return result;
    const DoubleDouble v = placed(o, atanOfRatio(o.num, o.den, j));
    if (roundsSurely(v, kAtan2FirstPhaseError, result)) return result;
    return atan2SlowPhase(y, x, v);
}

// Both finite, nonzero and within [2^-899, 2^900), where octantOf scales nothing, and not
// x > 0 with |y| < 2^-62 |x|: one range check on each exponent.
bool commonArguments(double y, double x) {
    constexpr uint64_t kLowest = 1023 - 899;
    constexpr uint64_t kSpan = 2 * 899;
    const uint64_t ex = (bitsOf(x) >> 52) & 0x7FF;
    const uint64_t ey = (bitsOf(y) >> 52) & 0x7FF;
    return ex - kLowest < kSpan && ey - kLowest < kSpan && (x < 0 || ey + 63 > ex);
}

__attribute__((noinline)) double atan2OutsideCommon(double y, double x) {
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
    return atan2Rounded(y, x);
}

}  // namespace

}  // namespace exactmath

using namespace exactmath;

double exactAtan2(double y, double x) {
    return commonArguments(y, x) ? atan2Rounded(y, x) : atan2OutsideCommon(y, x);
}
