#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/quick_arithmetic.h"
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

// floor(log2 |d|) from the bits of |d|, finite and nonzero; for a subnormal, from the
// position of its leading one.
int binaryExponent(uint64_t magnitudeBits) {
    const int field = static_cast<int>(magnitudeBits >> 52);
    return field != 0 ? field - 1023 : -1011 - __builtin_clzll(magnitudeBits);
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

}  // namespace

// atan2's quick form, in plain double, with one division. With num = min(|x|, |y|),
// den = max(|x|, |y|) and t = num / den in [0, 1], atan2(y, x) = sign(y) (offset +
// direction atan t), offset 0, pi/2 or pi by the octant. t = q + e with q = num (1/den),
// e = (num - q den) (1/den); b = j/256 nearest to q, t = b + (D + E)/256 with
// D = 256 q - j, E = 256 e, |D + E| <= 1/2 + 2^-40, and atan t = atan b + s_1 (D + E) +
// s_2 (D + E)^2 + ... + s_7 (D + E)^7 from the table's Taylor coefficients,
// |s_k| <= 2^-8k (1 + b^2)^(-k/2) / k. Errors relative to the result R, which is at least
// atan t, and at least pi/4 where offset != 0:
// - q = num (1/den) lies within 2^-51.4 q of t. The remainder num - q den errs by below
//   2^-76 num (quick_arithmetic.h), so e lies within 2^-75 q of t - q, 2^-74.6 R
//   (atan t >= t pi/4).
// - D is exact (Sterbenz, q within [b/2, 2b] for j >= 1); s_1h D is exact as the sum of
//   two products (productOfShort); s_1l D and (s_1 + 2 s_2 D) E, which
//   also carries E's share of s_2 (D + E)^2, add below 2^-78 R; the other terms in E are
//   below 2^-100 R and left out.
// - The rest after D^7, below 2^-75 (1 + b^2)^-4 in all, and at j = 1, where atan t may be
//   as small as 2^-9, s_8 = O(b 2^-64): below 2^-70 R.
// - The tail s_2 D^2 + ... + s_7 D^7 is at most 2^-16.5 R (at j = 1; 2^-18.5 R from
//   b >= 1/8); the rounding of the coefficients and of its operations errs by below 2^-50.5
//   of its size, 2^-67 R.
// - The heads S = offset + direction atan(b)_hi and S + direction (s_1h D)_hi are
//   fastTwoSum's exact sums (offset 0, or |offset| >= |atan b|; |S| >= 2^-8 > 2^-9 >= |s_1 D| unless
//   S = 0). The additions of the low part, four of size up to 2^-16.4 R and three of
//   2^-51 R, add below 2^-67 R; the offsets' and atan(b)'s tails err by 2^-106 R.
// Altogether below 2^-65.5 R; the bound is taken as 2^-65 R. The low part, below 2^-16 of
// the head in size, is not renormalised: rounding lo +- bound then loses up to 2^-69 of
// the head, which the bound given to the rounding test adds. Where q is subnormal or 0
// (offset != 0, t below 2^-1022), the error of e is absolute, below 2^-1074.
namespace {

// 0, pi/2 or pi, and the sign of atan t, signed by y: by swapped + 2 (x < 0) + 4 (y < 0).
struct AtanOctant {
    DoubleDouble offset;
    double direction;
};
constexpr AtanOctant kAtanOctants[8] = {
    {{0, 0}, 1},
    {kHalfPi, -1},
    {kPi, -1},
    {kHalfPi, 1},
    {{0, 0}, -1},
    {{-kHalfPi.hi, -kHalfPi.lo}, 1},
    {{-kPi.hi, -kPi.lo}, 1},
    {{-kHalfPi.hi, -kHalfPi.lo}, -1},
};

constexpr double kAtan2QuickError = 0x1.1p-65;  // 2^-65 + 2^-69, see above

}  // namespace

namespace {

// The first phase, then the slow phase, for finite nonzero x and y unless x > 0 and
// |y| < 2^-63 |x|.
__attribute__((noinline)) double atan2Rounded(double y, double x) {
    const Octant o = octantOf(y, x);
    const DoubleDouble v = placed(o, atanOfRatio(o.num, o.den, tableIndex(o)));
    double result;
    if (roundsSurely(v, kAtan2FirstPhaseError, result)) return result;
    return atan2SlowPhase(y, x, v);
}

// For x and y within [2^-899, 2^900) in magnitude, unless x > 0 and |y| <= 2^-63 |x|.
template <class Arithmetic>
__attribute__((always_inline)) inline BoundedValue atan2Quick(double y, double x) {
    // Chosen on the bits, which order like the magnitudes, so that no branch depends on
    // the octant.
    const uint64_t ay = bitsOf(y) & ~kSignBit;
    const uint64_t ax = bitsOf(x) & ~kSignBit;
    const uint64_t swapped = ay > ax;
    const double num = doubleFromBits(swapped ? ax : ay);
    const double den = doubleFromBits(swapped ? ay : ax);
    const AtanOctant& octant = kAtanOctants[swapped + 2 * (bitsOf(x) >> 63) + 4 * (bitsOf(y) >> 63)];

    const double reciprocal = 1 / den;
    const double q = num * reciprocal;
    const double scaled = q * 256;
    const double shifted = scaled + kShifter;  // j in its low bits
    const AtanQuickEntry& entry = kAtanQuickTable[bitsOf(shifted) & 511];
    const double reduced = scaled - (shifted - kShifter);
    const double scaledRemainder = Arithmetic::remainder(num, q, den) * (reciprocal * 256);

    // The sums are grouped so that the low part waits least for the longest product.
    const double* s = entry.taylor;
    const DoubleDouble lead = Arithmetic::productOfShort(entry.slopeHead, reduced);
    const double leadTail = Arithmetic::multiplyAdd(entry.slopeTail, reduced, lead.lo) +
                            Arithmetic::multiplyAdd(2 * s[0], reduced, entry.slopeHead) * scaledRemainder;
    const double direction = octant.direction;
    const double square = reduced * reduced;
    const double signedSquare = direction * square;
    const double signedFourth = signedSquare * square;

    const DoubleDouble start = fastTwoSum(octant.offset.hi, direction * entry.atan.hi);
    const DoubleDouble head = fastTwoSum(start.hi, direction * lead.hi);
    const double known = (head.lo + start.lo) + (octant.offset.lo + direction * entry.atan.lo);
    const double low = Arithmetic::multiplyAdd(signedSquare, Arithmetic::multiplyAdd(s[1], reduced, s[0]),
                                               Arithmetic::multiplyAdd(direction, leadTail, known));
    const double high = Arithmetic::multiplyAdd(square, Arithmetic::multiplyAdd(s[5], reduced, s[4]),
                                                Arithmetic::multiplyAdd(s[3], reduced, s[2]));
    const double sum = Arithmetic::multiplyAdd(signedFourth, high, low);
    return {{head.hi, sum}, kAtan2QuickError * __builtin_fabs(head.hi)};
}

// The quick form, then the first phase, for the arguments the quick form takes.
template <class Arithmetic>
__attribute__((always_inline)) inline double atan2InRangeWith(double y, double x) {
    const BoundedValue quick = atan2Quick<Arithmetic>(y, x);
    double result;
    return roundsSurelyWithin(quick.value, quick.error, result) ? result : atan2Rounded(y, x);
}

__attribute__((noinline, target("fma"))) double atan2InRangeFused(double y, double x) {
    return atan2InRangeWith<FusedArithmetic>(y, x);
}

inline double atan2InRange(double y, double x) {
    return gQuickFormsFused ? atan2InRangeFused(y, x) : atan2InRangeWith<PlainArithmetic>(y, x);
}

__attribute__((noinline, target("fma"))) BoundedValue atan2QuickFused(double y, double x) {
    return atan2Quick<FusedArithmetic>(y, x);
}

}  // namespace

BoundedValue atan2QuickForm(double y, double x) {
    return gQuickFormsFused ? atan2QuickFused(y, x) : atan2Quick<PlainArithmetic>(y, x);
}

DoubleDouble atan2FirstPhase(double y, double x) {
    const Octant o = octantOf(y, x);
    return placed(o, atanOfRatio(o.num, o.den, tableIndex(o)));
}

namespace {

// Both finite, nonzero and within [2^-899, 2^900), where octantOf scales nothing, and
// within a factor 2^63 of each other: farther apart, the result is the tiny quotient, pi or
// pi/2, found more cheaply without the quick form. The magnitudes are compared as bits,
// which order like them, and 63 in an exponent field is a factor 2^63: ay + F > ax and
// ax + F > ay, in one unsigned comparison. No branch depends on the signs.
bool commonArguments(double y, double x) {
    constexpr uint64_t kLowest = uint64_t{1023 - 899} << 52;
    constexpr uint64_t kSpan = uint64_t{2 * 899} << 52;
    constexpr uint64_t kFactor = uint64_t{63} << 52;
    const uint64_t ax = bitsOf(x) & ~kSignBit;
    const uint64_t ay = bitsOf(y) & ~kSignBit;
    const bool inSpan = (ax - kLowest < kSpan) & (ay - kLowest < kSpan);
    return inSpan & (ay - ax + (kFactor - 1) < 2 * kFactor - 1);
}

// Where x or y is 0, infinite or NaN.
__attribute__((noinline)) double atan2OfSpecial(double y, double x) {
    if (x != x || y != y) return x + y;
    if (y == 0) return (x > 0 || (x == 0 && !(bitsOf(x) >> 63))) ? y : withSignOf(kPi.hi, y);
    if (x == 0) return withSignOf(kHalfPi.hi, y);
    if (absolute(x) == __builtin_inf()) {
        if (absolute(y) == __builtin_inf()) return withSignOf(x > 0 ? kHalfPi.hi * 0.5 : kThreeQuarterPi, y);
        return withSignOf(x > 0 ? 0.0 : kPi.hi, y);
    }
    return withSignOf(kHalfPi.hi, y);  // y infinite
}

// The arguments commonArguments leaves out. Far ratios, the most frequent of them, take
// one branch on the data and a choice between pi/2 and pi without one.
__attribute__((noinline)) double atan2OutsideCommon(double y, double x) {
    constexpr uint64_t kInfinity = uint64_t{0x7FF} << 52;
    const uint64_t ax = bitsOf(x) & ~kSignBit;
    const uint64_t ay = bitsOf(y) & ~kSignBit;
    if ((ax - 1 >= kInfinity - 1) | (ay - 1 >= kInfinity - 1)) return atan2OfSpecial(y, x);
    const int gap = binaryExponent(ay) - binaryExponent(ax);
    if (static_cast<unsigned>(gap + 62) <= 124) {
        // The ratio lies within 2^+-63 of 1: scaled together, both arguments fall within
        // the quick form's range, exactly.
        const double larger = doubleFromBits(ay < ax ? ax : ay);
        const double factor = larger < 0x1p-836 ? 0x1p600 : (larger >= 0x1p900 ? 0x1p-600 : 1.0);
        return atan2InRange(y * factor, x * factor);
    }
    if ((gap < 0) & !(bitsOf(x) >> 63)) return atan2OfTinyRatio(absolute(y), x, y);
    return withSignOf(gap > 0 ? kHalfPi.hi : kPi.hi, y);
}

}  // namespace

}  // namespace exactmath

using namespace exactmath;

double exactAtan2(double y, double x) {
    return commonArguments(y, x) ? atan2InRange(y, x) : atan2OutsideCommon(y, x);
}
