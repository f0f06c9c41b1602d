#pragma once

// Correctly rounded sine and cosine on the lanes of a vector, for any lane set that
// gives IEEE double operations (SSE2, AVX2). Each lane runs the scalar quick form of sin
// and cos in plain double (sin_cos_quick.h) operation for operation: the same Cody and
// Waite reduction, the same table index from the turns, the same split r = j/256 + zh +
// zl, the same products of the table's 27-bit heads with zh's 26-bit halves, the same
// polynomials and the same order of sums. Every rounding therefore happens as in the
// scalar code, and its error analysis holds lane by lane: sin r and cos r err by below
// 2^-62.3 of themselves. The rounding test is the scalar one too, with 2^-62 and the
// widening of 2^-7 of the bound: where both ends of the interval round to the same
// double, that double is the correctly rounded result. A lane the test does not decide,
// or that the quick form leaves (|r| < 2^-12 from k != 0), or whose argument lies
// outside 2^-27 <= |x| < 2^20 (the Cody and Waite reduction's range), or is not finite,
// takes the scalar exactSinCos. Every lane thus holds the correctly rounded result:
// exactSinCos's bits.
//
// Lanes L gives: the type V of kLanes doubles, set1, add, sub, mul, bitAnd, bitOr,
// bitAndNot (~a & b), bitXor, equal, less, notLess (all-ones lanes where true), mask (bit
// i for lane i), load and store of aligned arrays; bitSet(v, bit), all ones in the lanes
// whose integer bits of v have `bit` set; roleIndex(v), 8 (kLastIndex + j) for the
// signed integers j in the lanes' low 32 bits, and gather(field, index), the doubles
// field[index] at those indexes.

#include <cstdint>

#include "exactmath/exact_math.h"
#include "exactmath/sin_cos_quick.h"

namespace exactmath {

template <typename L>
struct SinCosLanes {
    typename L::V sine;
    typename L::V cosine;
};

namespace lanes {

// The table's fields are gathered with a stride of one entry, eight doubles.
static_assert(sizeof(quick::RoleEntry) == 8 * sizeof(double), "role entries are eight doubles");

template <typename L>
typename L::V absolute(typename L::V x) {
    return L::bitAndNot(L::set1(-0.0), x);
}

template <typename L>
typename L::V negated(typename L::V x) {
    return L::bitXor(L::set1(-0.0), x);
}

template <typename L>
typename L::V where(typename L::V mask, typename L::V ifSet, typename L::V otherwise) {
    return L::bitOr(L::bitAnd(mask, ifSet), L::bitAndNot(mask, otherwise));
}

// quick::reduceSmall and quick::split: x = k pi/2 + r, with k in the integer bits of
// `shifted`, r = j/256 + zh + zl, the table's values at j/256 and the polynomials in zh.
template <typename L>
struct Parts {
    typename L::V shifted;
    typename L::V rHi;
    typename L::V sinHead, sinTail, cosHead, cosTail;
    typename L::V zh;
    typename L::V zl;
    typename L::V cosPolynomial;
    typename L::V sinPolynomial;
    typename L::V cosMinusOne;
};

template <typename L>
Parts<L> split(typename L::V x) {
    using V = typename L::V;
    Parts<L> p;
    p.shifted = L::add(L::mul(x, L::set1(kTwoOverPi)), L::set1(kShifter));
    const V minusK = L::sub(L::set1(kShifter), p.shifted);
    const V y = L::add(L::mul(minusK, L::set1(kHalfPiPart1)), x);
    const V second = L::mul(minusK, L::set1(kHalfPiPart2));
    p.rHi = L::add(second, y);
    const V rLo = L::add(L::mul(minusK, L::set1(quick::kHalfPiRest)), L::add(second, L::sub(y, p.rHi)));
    const V turns = L::add(L::mul(x, L::set1(kTwoOverPi)), minusK);
    const V indexShifted = L::add(L::mul(turns, L::set1(256 * kHalfPi.hi)), L::set1(kShifter));
    const auto index = L::roleIndex(indexShifted);
    const quick::Roles& roles = quick::kRoleTable[0].role[0];
    p.sinHead = L::gather(&roles.pHead, index);
    p.sinTail = L::gather(&roles.pTail, index);
    p.cosHead = L::gather(&roles.qHead, index);
    p.cosTail = L::gather(&roles.qTail, index);
    p.zh = L::add(L::mul(L::sub(indexShifted, L::set1(kShifter)), L::set1(-1.0 / 256)), p.rHi);
    p.zl = rLo;
    const V z2 = L::mul(p.zh, p.zh);
    p.cosPolynomial = L::mul(z2, L::add(L::mul(z2, L::set1(1.0 / 24)), L::set1(-0.5)));
    p.sinPolynomial = L::mul(z2, L::add(L::mul(z2, L::set1(1.0 / 120)), L::set1(-1.0 / 6)));
    p.cosMinusOne = L::add(L::mul(negated<L>(p.zh), p.zl), p.cosPolynomial);
    return p;
}

// quick::Value lane by lane.
template <typename L>
struct Value {
    typename L::V hi;
    typename L::V early;
    typename L::V late;
};

// quick::ofReduced with PlainArithmetic: sin r with (P, Q) = (sin a, cos a), cos r with
// (cos a, -sin a), each given as head and tail.
template <typename L>
Value<L> ofReduced(const Parts<L>& p, typename L::V pHead, typename L::V pTail, typename L::V qHead,
                   typename L::V qTail) {
    using V = typename L::V;
    const V q = L::add(qHead, qTail);
    const V splitter = L::mul(p.zh, L::set1(134217729.0));  // 2^27 + 1
    const V zHead = L::sub(splitter, L::sub(splitter, p.zh));
    const V productHi = L::mul(qHead, zHead);
    const V productLo = L::mul(qHead, L::sub(p.zh, zHead));
    const V hi = L::add(pHead, productHi);
    const V lo = L::sub(productHi, L::sub(hi, pHead));
    const V qz = L::mul(q, p.zh);
    const V qzl = L::mul(q, p.zl);
    const V large = L::add(L::mul(L::add(pHead, pTail), p.cosMinusOne), L::mul(qz, p.sinPolynomial));
    const V early = L::add(L::add(lo, pTail), L::add(L::mul(qTail, p.zh), productLo));
    const V late = L::add(L::add(L::mul(qzl, p.cosPolynomial), qzl), large);
    return {hi, early, late};
}

// sin r and cos r.
template <typename L>
struct OfReduced {
    Value<L> sinOfR;
    Value<L> cosOfR;
};

template <typename L>
OfReduced<L> sinCosOfReduced(const Parts<L>& p) {
    return {ofReduced<L>(p, p.sinHead, p.sinTail, p.cosHead, p.cosTail),
            ofReduced<L>(p, p.cosHead, p.cosTail, negated<L>(p.sinHead), negated<L>(p.sinTail))};
}

// quick::roundsSurely: the rounded value where both ends of the interval round alike;
// `decided` keeps all ones only in the lanes where they do.
template <typename L>
typename L::V roundedSurely(const Value<L>& v, typename L::V& decided) {
    using V = typename L::V;
    const V bound = L::mul(absolute<L>(v.hi), L::set1(quick::kError * (1 + 0x1p-7)));
    const V up = L::add(v.hi, L::add(L::add(v.early, bound), v.late));
    const V down = L::add(v.hi, L::add(L::sub(v.early, bound), v.late));
    decided = L::bitAnd(decided, L::equal(up, down));
    return up;
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r, and cos(k pi/2 + r) is
// sin(k pi/2 + r + pi/2). `decided` keeps all ones in the lanes where both are surely
// rounded.
template <typename L>
SinCosLanes<L> forQuadrants(const Parts<L>& p, const OfReduced<L>& values, typename L::V& decided) {
    using V = typename L::V;
    const V sinR = roundedSurely<L>(values.sinOfR, decided);
    const V cosR = roundedSurely<L>(values.cosOfR, decided);
    const V odd = L::bitSet(p.shifted, 1);
    // The sine is negative in quadrants 2 and 3, the cosine in 1 and 2.
    const V sineFlip = L::bitAnd(L::bitSet(p.shifted, 2), L::set1(-0.0));
    const V cosineFlip = L::bitXor(sineFlip, L::bitAnd(odd, L::set1(-0.0)));
    return {L::bitXor(where<L>(odd, cosR, sinR), sineFlip), L::bitXor(where<L>(odd, sinR, cosR), cosineFlip)};
}

}  // namespace lanes

// The quick form in every lane; the scalar function in the lanes it leaves open.
template <typename L>
SinCosLanes<L> exactSinCosLanes(typename L::V x) {
    using V = typename L::V;
    constexpr int kAll = (1 << L::kLanes) - 1;
    const V magnitude = lanes::absolute<L>(x);
    const V inRange = L::bitAnd(L::notLess(magnitude, L::set1(0x1p-27)), L::less(magnitude, L::set1(0x1p20)));
    // Lanes outside the range are worked as 1 and replaced below.
    const lanes::Parts<L> parts = lanes::split<L>(lanes::where<L>(inRange, x, L::set1(1.0)));
    // Below 2^-12 only r = x is exact (k = 0).
    const V reducedExactly =
        L::bitOr(L::notLess(lanes::absolute<L>(parts.rHi), L::set1(0x1p-12)), L::less(magnitude, L::set1(0x1p-12)));
    V decided = L::bitAnd(inRange, reducedExactly);
    const SinCosLanes<L> result = lanes::forQuadrants<L>(parts, lanes::sinCosOfReduced<L>(parts), decided);
    const int undecided = ~L::mask(decided) & kAll;
    if (undecided == 0) return result;
    alignas(32) double arguments[L::kLanes], sines[L::kLanes], cosines[L::kLanes];
    L::store(arguments, x);
    L::store(sines, result.sine);
    L::store(cosines, result.cosine);
    for (int lane = 0; lane < L::kLanes; ++lane) {
        if (!(undecided & (1 << lane))) continue;
        const SinCos exact = exactSinCos(arguments[lane]);
        sines[lane] = exact.sine;
        cosines[lane] = exact.cosine;
    }
    return {L::load(sines), L::load(cosines)};
}

}  // namespace exactmath
