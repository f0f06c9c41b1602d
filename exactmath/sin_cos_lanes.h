#pragma once

// Correctly rounded sine and cosine on the lanes of a vector, for any lane set that
// gives IEEE double operations (SSE2, AVX2). Each lane runs the scalar first phase of
// sin and cos (sin_cos.cpp) operation for operation: the same Cody and Waite reduction,
// the same split |r| = j/256 + zh + zl with zh cut into 26-bit halves, the same products
// of the table's 27-bit heads, the same polynomials and the same order of sums. Every
// rounding therefore happens as in the scalar code, and its error analysis holds lane by
// lane: sin |r| and cos r err by below 2^-67.7 of themselves. The rounding test is the
// scalar one too, with 2^-67 and the widening of 2^-20 of the bound: where both ends of
// the interval round to the same double, that double is the correctly rounded result.
// A lane the test does not decide, or whose argument lies outside 2^-27 <= |x| < 2^20
// (the Cody and Waite reduction's range), or is not finite, takes the scalar
// exactSinCos. Every lane thus holds the correctly rounded result: exactSinCos's bits.
//
// Lanes L gives: the type V of kLanes doubles, set1, add, sub, mul, bitAnd, bitOr,
// bitAndNot (~a & b), bitXor, equal, less, notLess (all-ones lanes where true), mask (bit
// i for lane i), load and store of aligned arrays; bitSet(v, bit), all ones in the lanes
// whose integer bits of v have `bit` set; tableIndex(v), the lanes' low bytes, and
// gather(field, index), the doubles field[4 j] for those bytes j.

#include <cstdint>

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/tables.h"

namespace exactmath {

template <typename L>
struct SinCosLanes {
    typename L::V sine;
    typename L::V cosine;
};

namespace lanes {

// The table's heads and tails are gathered field by field with a stride of four doubles.
static_assert(sizeof(SinCosEntry) == 4 * sizeof(double), "table entries are four doubles");

template <typename L>
struct Pair {
    typename L::V hi;
    typename L::V lo;
};

template <typename L>
typename L::V absolute(typename L::V x) {
    return L::bitAndNot(L::set1(-0.0), x);
}

template <typename L>
typename L::V signOf(typename L::V x) {
    return L::bitAnd(L::set1(-0.0), x);
}

template <typename L>
typename L::V negated(typename L::V x) {
    return L::bitXor(L::set1(-0.0), x);
}

template <typename L>
Pair<L> twoSum(typename L::V a, typename L::V b) {
    const typename L::V s = L::add(a, b);
    const typename L::V bPart = L::sub(s, a);
    const typename L::V aPart = L::sub(s, bPart);
    return {s, L::add(L::sub(a, aPart), L::sub(b, bPart))};
}

// |a| >= |b| or a == 0.
template <typename L>
Pair<L> fastTwoSum(typename L::V a, typename L::V b) {
    const typename L::V s = L::add(a, b);
    return {s, L::sub(b, L::sub(s, a))};
}

template <typename L>
typename L::V where(typename L::V mask, typename L::V ifSet, typename L::V otherwise) {
    return L::bitOr(L::bitAnd(mask, ifSet), L::bitAndNot(mask, otherwise));
}

// x = k pi/2 + r, with k in the integer bits of `shifted`.
template <typename L>
struct Reduced {
    typename L::V shifted;
    Pair<L> r;
};

template <typename L>
Reduced<L> reduce(typename L::V x) {
    using V = typename L::V;
    const V shifted = L::add(L::mul(x, L::set1(kTwoOverPi)), L::set1(kShifter));
    const V k = L::sub(shifted, L::set1(kShifter));
    const V minusK = negated<L>(k);
    const Pair<L> first = twoSum<L>(L::sub(x, L::mul(k, L::set1(kHalfPiPart1))), L::mul(minusK, L::set1(kHalfPiPart2)));
    const Pair<L> second = twoSum<L>(first.hi, L::mul(minusK, L::set1(kHalfPiPart3)));
    const V lo = L::sub(L::add(first.lo, second.lo), L::mul(k, L::set1(kHalfPiPart4)));
    return {shifted, fastTwoSum<L>(second.hi, lo)};
}

// |r| = j/256 + zh + zl, the table's values at j/256, and the polynomials in z that
// sin |r| and cos r share.
template <typename L>
struct Parts {
    typename L::V sinHead, cosHead, sinTail, cosTail;
    typename L::V zh;
    typename L::V zhHead;  // zh's leading 26 bits
    typename L::V zhTail;
    typename L::V zl;
    typename L::V sinMinusZ;
    typename L::V cosMinusOne;
};

template <typename L>
Parts<L> split(const Pair<L>& r) {
    using V = typename L::V;
    const V a = absolute<L>(r.hi);
    const V shifted = L::add(L::mul(a, L::set1(256)), L::set1(kShifter));
    const V nearest = L::sub(shifted, L::set1(kShifter));
    const auto index = L::tableIndex(shifted);
    Parts<L> p;
    p.sinHead = L::gather(&kSinCosTable[0].head[0], index);
    p.cosHead = L::gather(&kSinCosTable[0].head[1], index);
    p.sinTail = L::gather(&kSinCosTable[0].tail[0], index);
    p.cosTail = L::gather(&kSinCosTable[0].tail[1], index);
    p.zh = L::sub(a, L::mul(nearest, L::set1(1.0 / 256)));
    const V splitter = L::mul(p.zh, L::set1(134217729.0));  // 2^27 + 1
    p.zhHead = L::sub(splitter, L::sub(splitter, p.zh));
    p.zhTail = L::sub(p.zh, p.zhHead);
    p.zl = L::bitXor(r.lo, signOf<L>(r.hi));
    const V z2 = L::mul(p.zh, p.zh);
    const V z4 = L::mul(z2, z2);
    const V cosPolynomial =
        L::add(L::mul(z2, L::set1(-0.5)), L::mul(z4, L::sub(L::set1(1.0 / 24), L::mul(z2, L::set1(1.0 / 720)))));
    const V sinPolynomial =
        L::add(L::mul(z2, L::set1(-1.0 / 6)), L::mul(z4, L::sub(L::set1(1.0 / 120), L::mul(z2, L::set1(1.0 / 5040)))));
    p.sinMinusZ = L::add(L::mul(p.zh, sinPolynomial), L::mul(p.zl, cosPolynomial));
    p.cosMinusOne = L::sub(cosPolynomial, L::mul(p.zh, p.zl));
    return p;
}

// P + Q z + P (cos z - 1) + Q (sin z - z), normalised: sin |r| with (P, Q) = (sin a,
// cos a), cos r with (cos a, -sin a), each given as head and tail.
template <typename L>
Pair<L> ofReduced(const Parts<L>& p, typename L::V pHead, typename L::V pTail, typename L::V qHead,
                  typename L::V qTail) {
    using V = typename L::V;
    const V q = L::add(qHead, qTail);
    const Pair<L> lead = fastTwoSum<L>(pHead, L::mul(qHead, p.zhHead));
    const V small = L::add(L::add(L::add(lead.lo, pTail), L::add(L::mul(qHead, p.zhTail), L::mul(qTail, p.zh))),
                           L::add(L::mul(q, p.zl), L::mul(pTail, p.cosMinusOne)));
    return fastTwoSum<L>(lead.hi, L::add(small, L::add(L::mul(pHead, p.cosMinusOne), L::mul(q, p.sinMinusZ))));
}

// sin |r| and cos r, each normalised.
template <typename L>
struct OfReduced {
    Pair<L> sinOfMagnitude;
    Pair<L> cosOfR;
};

template <typename L>
OfReduced<L> sinCosOfReduced(const Parts<L>& p) {
    return {ofReduced<L>(p, p.sinHead, p.sinTail, p.cosHead, p.cosTail),
            ofReduced<L>(p, p.cosHead, p.cosTail, negated<L>(p.sinHead), negated<L>(p.sinTail))};
}

// Ziv's test, as the scalar roundsSurely: the rounded value where both ends of the
// interval round alike; `decided` keeps all ones only in the lanes where they do.
template <typename L>
typename L::V roundedSurely(const Pair<L>& v, typename L::V& decided) {
    using V = typename L::V;
    const V error = L::mul(L::set1(kSinCosFirstPhaseError), absolute<L>(v.hi));
    const V bound = L::mul(error, L::set1(1 + 0x1p-20));
    const V up = L::add(v.hi, L::add(v.lo, bound));
    const V down = L::add(v.hi, L::sub(v.lo, bound));
    decided = L::bitAnd(decided, L::equal(up, down));
    return up;
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r, and cos(k pi/2 + r) is
// sin(k pi/2 + r + pi/2); sin r is sin |r| with r's sign. `decided` keeps all ones in
// the lanes where both are surely rounded.
template <typename L>
SinCosLanes<L> forQuadrants(const Reduced<L>& reduced, const OfReduced<L>& values, typename L::V& decided) {
    using V = typename L::V;
    const V sinR = L::bitXor(roundedSurely<L>(values.sinOfMagnitude, decided), signOf<L>(reduced.r.hi));
    const V cosR = roundedSurely<L>(values.cosOfR, decided);
    const V odd = L::bitSet(reduced.shifted, 1);
    // The sine is negative in quadrants 2 and 3, the cosine in 1 and 2.
    const V sineFlip = L::bitAnd(L::bitSet(reduced.shifted, 2), L::set1(-0.0));
    const V cosineFlip = L::bitXor(sineFlip, L::bitAnd(odd, L::set1(-0.0)));
    return {L::bitXor(where<L>(odd, cosR, sinR), sineFlip), L::bitXor(where<L>(odd, sinR, cosR), cosineFlip)};
}

}  // namespace lanes

// The first phase in every lane; the scalar function in the lanes it leaves open.
template <typename L>
SinCosLanes<L> exactSinCosLanes(typename L::V x) {
    using V = typename L::V;
    constexpr int kAll = (1 << L::kLanes) - 1;
    const V magnitude = lanes::absolute<L>(x);
    const V inRange = L::bitAnd(L::notLess(magnitude, L::set1(0x1p-27)), L::less(magnitude, L::set1(0x1p20)));
    // Lanes outside the range are worked as 1 and replaced below.
    const lanes::Reduced<L> reduced = lanes::reduce<L>(lanes::where<L>(inRange, x, L::set1(1.0)));
    V decided = inRange;
    const SinCosLanes<L> result =
        lanes::forQuadrants<L>(reduced, lanes::sinCosOfReduced<L>(lanes::split<L>(reduced.r)), decided);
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
