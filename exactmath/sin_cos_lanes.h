#pragma once

// Correctly rounded sine and cosine on the lanes of a vector, for any lane set that
// gives IEEE double operations (SSE2, AVX2): the quick first phase of sin and cos and
// its rounding test, operation for operation as the scalar one in double-double
// arithmetic, so its error bound carries over: the value of sin |r| or cos r errs by
// below 2^-66 of itself plus 2^-53 of the one rounded product (table entry times z), and
// where both ends of that interval round to the same double, that double is the
// correctly rounded result. A lane the test does not decide, or whose argument lies
// outside 2^-27 <= |x| < 2^20 (the Cody and Waite reduction's range), or is not finite,
// takes the scalar exactSinCos: the result is the correctly rounded one in every lane,
// hence exactSinCos's bits.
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

// sin(j/128) and cos(j/128) are gathered field by field with a stride of four doubles.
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

// a * b exactly (Veltkamp's split and Dekker's product), for the small values here.
template <typename L>
Pair<L> twoProduct(typename L::V a, typename L::V b) {
    using V = typename L::V;
    const V splitter = L::set1(134217729.0);  // 2^27 + 1
    const V p = L::mul(a, b);
    const V ca = L::mul(splitter, a);
    const V aHi = L::sub(ca, L::sub(ca, a));
    const V aLo = L::sub(a, aHi);
    const V cb = L::mul(splitter, b);
    const V bHi = L::sub(cb, L::sub(cb, b));
    const V bLo = L::sub(b, bHi);
    const V error =
        L::add(L::add(L::add(L::sub(L::mul(aHi, bHi), p), L::mul(aHi, bLo)), L::mul(aLo, bHi)), L::mul(aLo, bLo));
    return {p, error};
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

// sin |r| and cos r from |r| = j/128 + zh + zl, and the bounds of their errors. The quick
// form rounds the product of the table entry and z, which adds up to 2^-53 of that
// product to the error; the full form keeps it exact.
template <typename L>
struct OfReduced {
    Pair<L> sine;
    Pair<L> cosine;
    typename L::V sineError;
    typename L::V cosineError;
};

template <typename L, bool quick>
OfReduced<L> sinCosOfReduced(const Pair<L>& r) {
    using V = typename L::V;
    const V a = absolute<L>(r.hi);
    const V shifted = L::add(L::mul(a, L::set1(128)), L::set1(kShifter));
    const V nearest = L::sub(shifted, L::set1(kShifter));
    const auto index = L::tableIndex(shifted);
    const V sHi = L::gather(&kSinCosTable[0].sine.hi, index);
    const V sLo = L::gather(&kSinCosTable[0].sine.lo, index);
    const V cHi = L::gather(&kSinCosTable[0].cosine.hi, index);
    const V cLo = L::gather(&kSinCosTable[0].cosine.lo, index);

    const V zh = L::sub(a, L::mul(nearest, L::set1(1.0 / 128)));
    const V zl = L::bitXor(r.lo, signOf<L>(r.hi));
    const V z2 = L::mul(zh, zh);
    const V sinMinusZ =
        L::mul(L::mul(zh, z2),
               L::add(L::set1(-1.0 / 6), L::mul(z2, L::sub(L::set1(1.0 / 120), L::mul(z2, L::set1(1.0 / 5040))))));
    const V cosMinusOne =
        L::sub(L::mul(z2, L::add(L::set1(-0.5), L::mul(z2, L::sub(L::set1(1.0 / 24), L::mul(z2, L::set1(1.0 / 720)))))),
               L::mul(zh, zl));
    const V zlPlusSinMinusZ = L::add(zl, sinMinusZ);

    const Pair<L> cz = quick ? Pair<L>{L::mul(cHi, zh), L::set1(0.0)} : twoProduct<L>(cHi, zh);
    const Pair<L> sineSum = quick ? fastTwoSum<L>(sHi, cz.hi) : twoSum<L>(sHi, cz.hi);
    const V sineSmall =
        L::add(L::add(L::add(L::add(sineSum.lo, cz.lo), sLo), L::mul(cLo, zh)), L::mul(cHi, zlPlusSinMinusZ));

    const Pair<L> sz = quick ? Pair<L>{L::mul(sHi, zh), L::set1(0.0)} : twoProduct<L>(sHi, zh);
    const Pair<L> cosineSum = quick ? fastTwoSum<L>(cHi, negated<L>(sz.hi)) : twoSum<L>(cHi, negated<L>(sz.hi));
    const V cosineSmall =
        L::sub(L::sub(L::add(L::sub(cosineSum.lo, sz.lo), cLo), L::mul(sLo, zh)), L::mul(sHi, zlPlusSinMinusZ));

    OfReduced<L> result;
    result.sine = fastTwoSum<L>(sineSum.hi, L::add(sineSmall, L::mul(sHi, cosMinusOne)));
    result.cosine = fastTwoSum<L>(cosineSum.hi, L::add(cosineSmall, L::mul(cHi, cosMinusOne)));
    const V relative = L::set1(kSinCosFirstPhaseError);
    result.sineError = L::mul(relative, absolute<L>(result.sine.hi));
    result.cosineError = L::mul(relative, absolute<L>(result.cosine.hi));
    if (quick) {
        // At j = 0 the entry is exactly (0, 1): cos a z is then z, not rounded.
        const V roundedCz = L::bitAndNot(L::equal(sHi, L::set1(0.0)), absolute<L>(cz.hi));
        result.sineError = L::add(L::mul(roundedCz, L::set1(0x1p-53)), result.sineError);
        result.cosineError = L::add(L::mul(absolute<L>(sz.hi), L::set1(0x1p-53)), result.cosineError);
    }
    return result;
}

// Ziv's test, as the scalar one: the rounded value where both ends of the interval
// round alike; `decided` keeps all ones only in the lanes where they do.
template <typename L>
typename L::V roundedWithin(const Pair<L>& v, typename L::V error, typename L::V& decided) {
    using V = typename L::V;
    const V bound = L::mul(error, L::set1(1 + 0x1p-40));
    const V up = L::add(v.hi, L::add(v.lo, bound));
    const V down = L::add(v.hi, L::sub(v.lo, bound));
    decided = L::bitAnd(decided, L::equal(up, down));
    return up;
}

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r, and cos(k pi/2 + r) is
// sin(k pi/2 + r + pi/2); sin r is sin |r| with r's sign. `decided` keeps all ones in
// the lanes where both are surely rounded.
template <typename L>
SinCosLanes<L> forQuadrants(const Reduced<L>& reduced, const OfReduced<L>& parts, typename L::V& decided) {
    using V = typename L::V;
    const V sinOfR = L::bitXor(roundedWithin<L>(parts.sine, parts.sineError, decided), signOf<L>(reduced.r.hi));
    const V cosOfR = roundedWithin<L>(parts.cosine, parts.cosineError, decided);
    const V odd = L::bitSet(reduced.shifted, 1);
    // The sine is negative in quadrants 2 and 3, the cosine in 1 and 2.
    const V sineFlip = L::bitAnd(L::bitSet(reduced.shifted, 2), L::set1(-0.0));
    const V cosineFlip = L::bitXor(sineFlip, L::bitAnd(odd, L::set1(-0.0)));
    return {L::bitXor(where<L>(odd, cosOfR, sinOfR), sineFlip), L::bitXor(where<L>(odd, sinOfR, cosOfR), cosineFlip)};
}

}  // namespace lanes

// The quick form in every lane; the full form where some lane's quick form leaves the
// rounding open; the scalar function where that does too.
template <typename L>
SinCosLanes<L> exactSinCosLanes(typename L::V x) {
    using V = typename L::V;
    constexpr int kAll = (1 << L::kLanes) - 1;
    const V magnitude = lanes::absolute<L>(x);
    const V inRange = L::bitAnd(L::notLess(magnitude, L::set1(0x1p-27)), L::less(magnitude, L::set1(0x1p20)));
    // Lanes outside the range are worked as 1 and replaced below.
    const lanes::Reduced<L> reduced = lanes::reduce<L>(lanes::where<L>(inRange, x, L::set1(1.0)));
    V decided = inRange;
    SinCosLanes<L> result = lanes::forQuadrants<L>(reduced, lanes::sinCosOfReduced<L, true>(reduced.r), decided);
    if (L::mask(decided) == kAll) return result;
    V fullDecided = inRange;
    const SinCosLanes<L> full =
        lanes::forQuadrants<L>(reduced, lanes::sinCosOfReduced<L, false>(reduced.r), fullDecided);
    result = {lanes::where<L>(decided, result.sine, full.sine), lanes::where<L>(decided, result.cosine, full.cosine)};
    decided = L::bitOr(decided, fullDecided);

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
