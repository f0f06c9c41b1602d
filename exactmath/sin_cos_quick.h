#pragma once

// sin and cos: the quick form in front of the first phase (sin_cos.cpp), and the pieces
// the two share. The quick form is written once over its arithmetic (quick_arithmetic.h):
// plain double, or fused multiply-adds where the processor has them. Each fused operation
// replaces a product and a sum by one rounding, so the plain form's error bound holds for
// both.
//
// Quick form, for finite x where the reduced |r| >= 2^-12, or r = x for 2^-27 <= |x| <
// 2^-12: the first phase's identity with shorter polynomials and without normalising the
// sum. Relative to the
// result V, with u = 2^-53 and the worst case sin r at |j| = 1 (P/V <= 2, |Q z|/V <= 1):
// - Reduction below 2^20: y = x - k part1 and k part2 are exact (k < 2^20, 33-bit parts),
//   and so is the error of r_hi = y - k part2 (fastTwoSum, as |y| > k part2 once |r_hi| >=
//   2^-12); k times the rest of pi/2 (part3 + part4, one double within 2^-122) rounds by
//   2^-101.6: r errs by below 2^-88 |r|. Above, by below 2^-92 |r| (reduceLarge).
// - cos z - 1 to z^4 leaves P z^6/720 <= 2^-62.5 V; sin z - z to z^5 leaves 2^-66.3 V;
//   the terms in zl (|zl| <= 2^-37 |r|) beyond those kept, 2^-66.6 V.
// - Roundings: the terms beside hi reach 2^-17.7 V; ten roundings at that size, the
//   polynomials' own included, make 2^-67.7 V; the table's tails err by 2^-80 of P and Q,
//   the rounded part of the head's product (plain form) by 2^-79 of Q z.
// - The table's index comes from an estimate of r within 2^-32, so |z| <= 2^-9 (1 +
//   2^-23), which changes none of the figures above.
// Altogether below 2^-62.3 V; the test takes 2^-62. Its ends are formed as hi + ((early
// +- bound) + late), both parts within 2^-17.5 |hi|: the two roundings lose up to
// 2^-70.4 |hi|, which the widening of 2^-7 of the bound covers.

#include <array>
#include <cstdint>

#include "exactmath/double_double.h"
#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/half_pi_reduction.h"
#include "exactmath/quick_arithmetic.h"
#include "exactmath/tables.h"

namespace exactmath {

// The first phase, then the slow phase: sin x or cos x for every x the quick form leaves,
// and both at once from one reduction.
double sinOrCosBeyondQuick(double x, bool cosine);
SinCos sinCosBeyondQuick(double x);

namespace quick {

constexpr double kError = 0x1p-62;
constexpr double kHalfPiRest = kHalfPiPart3 + kHalfPiPart4;

// The table's values in their two roles at a = j/256, j from -201 to 201: (P, Q) =
// (sin a, cos a) for sin r and (cos a, -sin a) for cos r. The role picks the half of an
// entry, one cache line, and r's sign needs no handling of its own.
struct Roles {
    double pHead, pTail, qHead, qTail;
};
struct alignas(64) RoleEntry {
    Roles role[2];
};
constexpr int kLastIndex = kSinCosTableSize - 1;

constexpr std::array<RoleEntry, 2 * kLastIndex + 1> rolesOfTable() {
    std::array<RoleEntry, 2 * kLastIndex + 1> roles{};
    for (int j = -kLastIndex; j <= kLastIndex; ++j) {
        const SinCosEntry& e = kSinCosTable[j < 0 ? -j : j];
        const double sinHead = j < 0 ? -e.head[0] : e.head[0];
        const double sinTail = j < 0 ? -e.tail[0] : e.tail[0];
        roles[kLastIndex + j].role[0] = {sinHead, sinTail, e.head[1], e.tail[1]};
        roles[kLastIndex + j].role[1] = {e.head[1], e.tail[1], -sinHead, -sinTail};
    }
    return roles;
}
inline constexpr std::array<RoleEntry, 2 * kLastIndex + 1> kRoleTable = rolesOfTable();

struct Parts {
    const RoleEntry* entry;
    int quadrant;
    double zh;
    double zl;
    double cosPolynomial;  // cos zh - 1
    double sinPolynomial;  // (sin zh - zh) / zh
    double cosMinusOne;    // cos z - 1
};

// x = k pi/2 + r: k's last two bits and r = rHi + rLo.
struct Reduced {
    int quadrant;
    double rHi;
    double rLo;
    double turns;  // r / (pi/2) within 2^-32, ready ahead of r, for the table's index
};

// Cody and Waite's reduction, for |x| < 2^20 (rLo is exact where |rHi| >= 2^-12).
template <typename A>
inline __attribute__((always_inline)) Reduced reduceSmall(double x) {
    const double shifted = A::multiplyAdd(x, kTwoOverPi, kShifter);
    const double minusK = kShifter - shifted;
    // Every product with part1 and part2, and every sum but the last, is exact.
    const double y = A::multiplyAdd(minusK, kHalfPiPart1, x);
    const double rHi = A::multiplyAdd(minusK, kHalfPiPart2, y);
    const double rLo = A::multiplyAdd(minusK, kHalfPiRest, A::multiplyAdd(minusK, kHalfPiPart2, y - rHi));
    return {static_cast<int>(static_cast<uint32_t>(bitsOf(shifted)) & 3), rHi, rLo,
            A::multiplyAdd(x, kTwoOverPi, minusK)};
}

// The 64 bits from `position` on (counted from the last bit) of a number in `words`
// 32-bit words, the most significant first.
inline uint64_t bitsFrom(const uint32_t* number, int words, int position) {
    const int word = position / 32;
    const int bit = position % 32;
    auto at = [&](int i) -> uint64_t { return i < words ? number[words - 1 - i] : 0; };
    const uint64_t low = at(word) | at(word + 1) << 32;
    return bit == 0 ? low : (low >> bit) | (at(word + 2) << (64 - bit));
}

// Payne and Hanek's reduction, for finite |x| >= 2^20 (half_pi_reduction.h): six words of
// 2/pi leave the fraction of x (2/pi) within 2^-106, and it is kept to 2^-106 more; times
// pi/2 in double-double (2^-102): r errs by below 2^-104.3 + 2^-102 |r|.
template <typename A>
inline __attribute__((always_inline)) Reduced reduceLarge(double x) {
    constexpr int kWindowWords = 6;
    const uint64_t bits = bitsOf(x);
    const int e = exponentOf(bits);
    const int firstWord = firstWindowWord(e);
    uint32_t product[kWindowWords + 2];
    multiplyByTwoOverPi(significandOf(bits), firstWord, kWindowWords, product);
    const int fractionBits = 32 * (firstWord + kWindowWords) - e;  // 159 to 224
    // The two bits above the binary point and the 62 below, then the next 64.
    const uint64_t top = bitsFrom(product, kWindowWords + 2, fractionBits - 62);
    const uint64_t next = bitsFrom(product, kWindowWords + 2, fractionBits - 126);
    // The fraction's 126 bits as a signed number: from one half up it reads as fraction -
    // 1, and k rounds up. Its magnitude in (high, low), negated as one 128-bit number.
    const uint64_t high = (top << 2) | (next >> 62);
    const uint64_t low = next << 2;
    const uint64_t roundsUp = high >> 63;
    const uint64_t flip = 0 - roundsUp;
    const uint64_t magnitudeLow = (low ^ flip) - flip;
    const uint64_t magnitudeHigh = (high ^ flip) + (flip & static_cast<uint64_t>(low == 0));
    // magnitude 2^-64 = head 2^-53 + rest 2^-106, with the last 22 bits dropped.
    const double head = fromInteger53(magnitudeHigh >> 11) * 0x1p-53;
    const double rest = fromInteger53(((magnitudeHigh & 0x7FF) << 42) | (magnitudeLow >> 22)) * 0x1p-106;
    const DoubleDouble fraction = fastTwoSum(head, rest);
    const DoubleDouble p = A::exactProduct(fraction.hi, kHalfPi.hi);
    const DoubleDouble r = fastTwoSum(p.hi, p.lo + (fraction.hi * kHalfPi.lo + fraction.lo * kHalfPi.hi));
    // For x < 0, r and k change sign with the fraction of |x| (2/pi).
    const uint64_t sign = (bits & kSignBit) ^ (roundsUp << 63);
    const int quadrant = static_cast<int>((top >> 62) + roundsUp) & 3;
    return {(bits & kSignBit) ? (4 - quadrant) & 3 : quadrant, doubleFromBits(bitsOf(r.hi) ^ sign),
            doubleFromBits(bitsOf(r.lo) ^ sign), doubleFromBits(bitsOf(fraction.hi) ^ sign)};
}

// False for what the quick form leaves to the first phase: NaN, infinities, |x| < 2^-27
// and |r| < 2^-12 from k != 0.
template <typename A>
inline __attribute__((always_inline)) bool split(double x, Parts& p) {
    Reduced reduced;
    if (absolute(x) < 0x1p20) {
        reduced = reduceSmall<A>(x);
    } else {
        if (!(absolute(x) < __builtin_inf())) return false;
        reduced = reduceLarge<A>(x);
    }
    // Below 2^-12 only r = x is exact (k = 0), and down to 2^-27 the result is normal.
    const double a = absolute(reduced.rHi);
    if (!(a >= 0x1p-12) && !(absolute(x) < 0x1p-12 && absolute(x) >= 0x1p-27)) return false;
    p.quadrant = reduced.quadrant;
    // r = j/256 + zh + zl, j from the turns, ahead of r: 256 (pi/2) turns lies within
    // 2^-24 of 256 r. The shifter leaves j in the low bits, without conversions; zh is exact.
    const double shifted = A::multiplyAdd(reduced.turns, 256 * kHalfPi.hi, kShifter);
    p.entry = &kRoleTable[kLastIndex + static_cast<int32_t>(static_cast<uint32_t>(bitsOf(shifted)))];
    p.zh = A::multiplyAdd(shifted - kShifter, -1.0 / 256, reduced.rHi);
    p.zl = reduced.rLo;
    const double z2 = p.zh * p.zh;
    p.cosPolynomial = z2 * A::multiplyAdd(z2, 1.0 / 24, -0.5);
    p.sinPolynomial = z2 * A::multiplyAdd(z2, 1.0 / 120, -1.0 / 6);
    p.cosMinusOne = A::multiplyAdd(-p.zh, p.zl, p.cosPolynomial);
    return true;
}

// hi + (early + late), unnormalised, within kError of sin r (odd = 0) or cos r (odd = 1):
// `late` holds the terms of the polynomials.
struct Value {
    double hi;
    double early;
    double late;
};

template <typename A>
inline __attribute__((always_inline)) Value ofReduced(const Parts& p, int odd) {
    const Roles& roles = p.entry->role[odd];
    const double pHead = roles.pHead;
    const double pTail = roles.pTail;
    const double qHead = roles.qHead;
    const double qTail = roles.qTail;
    const double q = qHead + qTail;
    const DoubleDouble product = A::productWithHead(qHead, p.zh);
    const double hi = pHead + product.hi;
    const double lo = product.hi - (hi - pHead);
    // Q (z + sin z - z) with sin z - z = (sin zh - zh) + zl (cos zh - 1): the products
    // of q are formed first, off the polynomials' path.
    const double qz = q * p.zh;
    const double qzl = q * p.zl;
    const double large = A::multiplyAdd(pHead + pTail, p.cosMinusOne, qz * p.sinPolynomial);
    return {hi, (lo + pTail) + A::multiplyAdd(qTail, p.zh, product.lo),
            A::multiplyAdd(qzl, p.cosPolynomial, qzl) + large};
}

// Ziv's test for the unnormalised value, the bound taken in with the early terms.
inline bool roundsSurely(const Value& v, double& result) {
    const double bound = absolute(v.hi) * (kError * (1 + 0x1p-7));
    const double up = v.hi + ((v.early + bound) + v.late);
    const double down = v.hi + ((v.early - bound) + v.late);
    result = up;
    return up == down;
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r; cos x = sin(x + pi/2).
// The quadrant is random from call to call: bit operations keep it off the branch
// predictor.
inline int quadrantOf(const Parts& p, bool cosine) {
    return (p.quadrant + (cosine ? 1 : 0)) & 3;
}
inline uint64_t signOfQuadrant(int quadrant) {
    return static_cast<uint64_t>(quadrant >> 1) << 63;
}

template <typename A>
inline __attribute__((always_inline)) bool rounded(const Parts& p, bool cosine, double& result) {
    const int quadrant = quadrantOf(p, cosine);
    double value;
    if (!roundsSurely(ofReduced<A>(p, quadrant & 1), value)) return false;
    result = doubleFromBits(bitsOf(value) ^ signOfQuadrant(quadrant));
    return true;
}

// The quick form's value with its bound, for the tests.
template <typename A>
inline __attribute__((always_inline)) bool phase(double x, bool cosine, BoundedValue& value) {
    Parts parts;
    if (!split<A>(x, parts)) return false;
    const int quadrant = quadrantOf(parts, cosine);
    const Value v = ofReduced<A>(parts, quadrant & 1);
    const DoubleDouble sum = {v.hi, v.early + v.late};
    value = {signOfQuadrant(quadrant) ? DoubleDouble{-sum.hi, -sum.lo} : sum, kError * absolute(v.hi)};
    return true;
}

// exactSin or exactCos.
template <typename A>
inline __attribute__((always_inline)) double sinOrCos(double x, bool cosine) {
    Parts parts;
    double result;
    if (split<A>(x, parts) && rounded<A>(parts, cosine, result)) return result;
    return sinOrCosBeyondQuick(x, cosine);
}

template <typename A>
inline __attribute__((always_inline)) SinCos sinCos(double x) {
    Parts parts;
    if (!split<A>(x, parts)) return sinCosBeyondQuick(x);
    SinCos both;
    if (!rounded<A>(parts, false, both.sine)) both.sine = sinOrCosBeyondQuick(x, false);
    if (!rounded<A>(parts, true, both.cosine)) both.cosine = sinOrCosBeyondQuick(x, true);
    return both;
}

}  // namespace quick
}  // namespace exactmath
