#include "exactmath/sin_cos_sse2.h"

#if defined(__SSE2__)

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/tables.h"

// Two lanes of the quick first phase of sin and cos and its rounding test, operation for
// operation as the scalar one in double-double arithmetic, so its error bound carries
// over: the value of sin |r| or cos r errs by below 2^-66 of itself plus 2^-53 of the one
// rounded product (table entry times z), and where both ends of that interval round to
// the same double, that double is the correctly rounded result. A lane the test does not
// decide, or whose argument lies outside 2^-27 <= |x| < 2^20 (the Cody and Waite
// reduction's range), or is not finite, takes the scalar exactSinCos: the result is the
// correctly rounded one in every lane, hence exactSinCos's bits.

namespace {

using exactmath::kShifter;

constexpr double kSmallest = 0x1p-27;
constexpr double kLargest = 0x1p20;

struct Pair {
    __m128d hi;
    __m128d lo;
};

__m128d broadcast(double d) {
    return _mm_set1_pd(d);
}

__m128d absolute(__m128d x) {
    return _mm_andnot_pd(broadcast(-0.0), x);
}

__m128d signOf(__m128d x) {
    return _mm_and_pd(broadcast(-0.0), x);
}

__m128d negated(__m128d x) {
    return _mm_xor_pd(broadcast(-0.0), x);
}

Pair twoSum(__m128d a, __m128d b) {
    const __m128d s = _mm_add_pd(a, b);
    const __m128d bPart = _mm_sub_pd(s, a);
    const __m128d aPart = _mm_sub_pd(s, bPart);
    return {s, _mm_add_pd(_mm_sub_pd(a, aPart), _mm_sub_pd(b, bPart))};
}

// |a| >= |b| or a == 0.
Pair fastTwoSum(__m128d a, __m128d b) {
    const __m128d s = _mm_add_pd(a, b);
    return {s, _mm_sub_pd(b, _mm_sub_pd(s, a))};
}

struct Reduced {
    __m128i quadrant;  // in the low 2 bits of dwords 0 and 2
    Pair r;
};

Reduced reduce(__m128d x) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, broadcast(exactmath::kTwoOverPi)), broadcast(kShifter));
    const __m128d k = _mm_sub_pd(shifted, broadcast(kShifter));
    const __m128d minusK = negated(k);
    const Pair first = twoSum(_mm_sub_pd(x, _mm_mul_pd(k, broadcast(exactmath::kHalfPiPart1))),
                              _mm_mul_pd(minusK, broadcast(exactmath::kHalfPiPart2)));
    const Pair second = twoSum(first.hi, _mm_mul_pd(minusK, broadcast(exactmath::kHalfPiPart3)));
    const __m128d lo =
        _mm_sub_pd(_mm_add_pd(first.lo, second.lo), _mm_mul_pd(k, broadcast(exactmath::kHalfPiPart4)));
    return {_mm_castpd_si128(shifted), fastTwoSum(second.hi, lo)};
}

// sin |r| and cos r from r = ±(j/128 + zh + zl), and the bounds of their errors.
struct Reduction {
    Pair sine;
    Pair cosine;
    __m128d sineError;
    __m128d cosineError;
};

Reduction sinCosOfReduced(const Pair& r) {
    const __m128d a = absolute(r.hi);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(a, broadcast(128)), broadcast(kShifter));
    const __m128d nearest = _mm_sub_pd(shifted, broadcast(kShifter));
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_castpd_si128(shifted));
    const exactmath::SinCosEntry& entry0 = exactmath::kSinCosTable[words[0] & 0xFF];
    const exactmath::SinCosEntry& entry1 = exactmath::kSinCosTable[words[2] & 0xFF];
    const __m128d sHi = _mm_set_pd(entry1.sine.hi, entry0.sine.hi);
    const __m128d sLo = _mm_set_pd(entry1.sine.lo, entry0.sine.lo);
    const __m128d cHi = _mm_set_pd(entry1.cosine.hi, entry0.cosine.hi);
    const __m128d cLo = _mm_set_pd(entry1.cosine.lo, entry0.cosine.lo);

    const __m128d zh = _mm_sub_pd(a, _mm_mul_pd(nearest, broadcast(1.0 / 128)));
    const __m128d zl = _mm_xor_pd(r.lo, signOf(r.hi));
    const __m128d z2 = _mm_mul_pd(zh, zh);
    const __m128d sinMinusZ = _mm_mul_pd(
        _mm_mul_pd(zh, z2),
        _mm_add_pd(broadcast(-1.0 / 6),
                   _mm_mul_pd(z2, _mm_sub_pd(broadcast(1.0 / 120), _mm_mul_pd(z2, broadcast(1.0 / 5040))))));
    const __m128d cosMinusOne = _mm_sub_pd(
        _mm_mul_pd(z2, _mm_add_pd(broadcast(-0.5), _mm_mul_pd(z2, _mm_sub_pd(broadcast(1.0 / 24),
                                                                              _mm_mul_pd(z2, broadcast(1.0 / 720)))))),
        _mm_mul_pd(zh, zl));
    const __m128d zlPlusSinMinusZ = _mm_add_pd(zl, sinMinusZ);

    // At j = 0 the entry is exactly (0, 1): cos a * z is then z, not rounded.
    const __m128d cz = _mm_mul_pd(cHi, zh);
    const Pair sineSum = fastTwoSum(sHi, cz);
    const __m128d sineSmall = _mm_add_pd(_mm_add_pd(_mm_add_pd(sineSum.lo, sLo), _mm_mul_pd(cLo, zh)),
                                         _mm_mul_pd(cHi, zlPlusSinMinusZ));
    const __m128d roundedCz = _mm_andnot_pd(_mm_cmpeq_pd(sHi, _mm_setzero_pd()), absolute(cz));

    const __m128d sz = _mm_mul_pd(sHi, zh);
    const Pair cosineSum = fastTwoSum(cHi, negated(sz));
    const __m128d cosineSmall = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(cosineSum.lo, cLo), _mm_mul_pd(sLo, zh)),
                                           _mm_mul_pd(sHi, zlPlusSinMinusZ));

    Reduction reduction;
    reduction.sine = fastTwoSum(sineSum.hi, _mm_add_pd(sineSmall, _mm_mul_pd(sHi, cosMinusOne)));
    reduction.cosine = fastTwoSum(cosineSum.hi, _mm_add_pd(cosineSmall, _mm_mul_pd(cHi, cosMinusOne)));
    const __m128d relative = broadcast(exactmath::kSinCosFirstPhaseError);
    reduction.sineError = _mm_add_pd(_mm_mul_pd(roundedCz, broadcast(0x1p-53)),
                                     _mm_mul_pd(relative, absolute(reduction.sine.hi)));
    reduction.cosineError =
        _mm_add_pd(_mm_mul_pd(absolute(sz), broadcast(0x1p-53)), _mm_mul_pd(relative, absolute(reduction.cosine.hi)));
    return reduction;
}

// Ziv's test, as the scalar one: the rounded value where both ends of the interval
// round alike, and in `decided` all ones in the lanes where they do.
__m128d roundedWithin(const Pair& v, __m128d error, __m128d& decided) {
    const __m128d bound = _mm_mul_pd(error, broadcast(1 + 0x1p-40));
    const __m128d up = _mm_add_pd(v.hi, _mm_add_pd(v.lo, bound));
    const __m128d down = _mm_add_pd(v.hi, _mm_sub_pd(v.lo, bound));
    decided = _mm_and_pd(decided, _mm_cmpeq_pd(up, down));
    return up;
}

__m128d lanesWhere(__m128d mask, __m128d ifSet, __m128d otherwise) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
}

}  // namespace

// sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r, and cos(k pi/2 + r) is
// sin(k pi/2 + r + pi/2). sin r is sin |r| with r's sign.
SinCosPair exactSinCosPair(__m128d x) {
    const __m128d magnitude = absolute(x);
    __m128d decided = _mm_and_pd(_mm_cmpge_pd(magnitude, broadcast(kSmallest)),
                                 _mm_cmplt_pd(magnitude, broadcast(kLargest)));
    // Lanes outside the range are worked as 1 and replaced below.
    const __m128d worked = lanesWhere(decided, x, broadcast(1.0));
    const Reduced reduced = reduce(worked);
    const Reduction parts = sinCosOfReduced(reduced.r);
    const __m128d sinOfR = _mm_xor_pd(roundedWithin(parts.sine, parts.sineError, decided), signOf(reduced.r.hi));
    const __m128d cosOfR = roundedWithin(parts.cosine, parts.cosineError, decided);

    const __m128i quadrant = _mm_shuffle_epi32(reduced.quadrant, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    // The sine is negative in quadrants 2 and 3, the cosine in 1 and 2.
    const __m128i high = _mm_and_si128(quadrant, _mm_set1_epi32(2));
    const __m128d sineFlip = _mm_and_pd(_mm_castsi128_pd(_mm_cmpeq_epi32(high, _mm_set1_epi32(2))), broadcast(-0.0));
    const __m128d cosineFlip = _mm_xor_pd(sineFlip, _mm_and_pd(odd, broadcast(-0.0)));
    SinCosPair result{_mm_xor_pd(lanesWhere(odd, cosOfR, sinOfR), sineFlip),
                      _mm_xor_pd(lanesWhere(odd, sinOfR, cosOfR), cosineFlip)};

    const int undecided = ~_mm_movemask_pd(decided) & 3;
    if (undecided == 0) return result;
    alignas(16) double arguments[2], sines[2], cosines[2];
    _mm_store_pd(arguments, x);
    _mm_store_pd(sines, result.sine);
    _mm_store_pd(cosines, result.cosine);
    for (int lane = 0; lane < 2; ++lane) {
        if (!(undecided & (1 << lane))) continue;
        const SinCos exact = exactSinCos(arguments[lane]);
        sines[lane] = exact.sine;
        cosines[lane] = exact.cosine;
    }
    return {_mm_load_pd(sines), _mm_load_pd(cosines)};
}

#endif
