#include "exactmath/slow_phase.h"

#include "exactmath/big_float.h"
#include "exactmath/half_pi_reduction.h"
#include "exactmath/tables.h"

// Error analysis. Every operation of big_float.h errs by less than a relative 2^(1-32n),
// with n the number of words. Counting generously:
// - exp: the reduction r = x - k ln2 (|k| < 2^11) errs by 2^(12-32n) absolutely; the
//   Taylor series of e^(r/2^10) (below 40 terms) by 2^(7-32n); the ten squarings
//   multiply the relative error by 2^10 and add 2^(5-32n). In all below 2^(26-32n).
// - log: y0 + log1p(x e^(-y0) - 1) from the first phase's y0: the argument of log1p errs
//   by 2^(28-32n) absolutely, and |log x| >= 2^-54 for every double x != 1, so the
//   relative error is below 2^(84-32n).
// - sin, cos: the reduction leaves the fraction within 2^(86-32(n+5)) = 2^(-74-32n) of
//   the exact one; since no double lies closer to a multiple of pi/2 than 2^-62, that is
//   a relative 2^(-12-32n). The Taylor series at |r| <= pi/4 add below 2^(8-32n).
// - atan2: with a = the first phase's estimate, atan2(y, x) = a + atan(u) where
//   u = (y cos a - x sin a) / (x cos a + y sin a), |u| tiny. The series of sin a and
//   cos a (|a| <= pi, terms up to 2^4.5) err by 2^(13-32n) absolutely, so u by
//   2^(16-32n); results that reach this phase exceed 2^-64, so below 2^(80-32n).
// The rounding tests take these bounds with a margin: kLossBits below.

namespace exactmath {
namespace {

// The first precision leaves at least 96 bits after the loss, which decides all but the
// rarest arguments; the precision then doubles.
constexpr int kCertainBits = 96;
constexpr int kExpLossBits = 40;
constexpr int kLogLossBits = 100;
constexpr int kSinCosLossBits = 40;
constexpr int kAtan2LossBits = 100;

BigFloat bigHalfPi(int n) {
    return bigFromWords(kHalfPiLimbs, n, false, 1, n);
}
BigFloat bigLn2(int n) {
    return bigFromWords(kLn2Limbs, n, false, 0, n);
}
BigFloat bigOne() {
    return bigFromDouble(1.0);
}

// True once `term` no longer changes `sum` at n words.
bool negligible(const BigFloat& term, const BigFloat& sum, int n) {
    return bigIsZero(term) || term.exponent < sum.exponent - 32 * n - 2;
}

// e^x for |x| < 1100.
BigFloat bigExp(const BigFloat& x, int n) {
    const double estimate = bigApproximate(x) * 1.4426950408889634;  // x / ln 2
    const int k = static_cast<int>(estimate < 0 ? estimate - 0.5 : estimate + 0.5);
    BigFloat kLn2 = bigMultiplySmall(bigLn2(n), static_cast<uint32_t>(k < 0 ? -k : k), n);
    if (k < 0) kLn2 = bigNegate(kLn2);
    const BigFloat r = bigScale(bigSubtract(x, kLn2, n), -10);

    BigFloat sum = bigOne();
    BigFloat term = sum;
    for (uint32_t i = 1; !negligible(term, sum, n); ++i) {
        term = bigDivideSmall(bigMultiply(term, r, n), i, n);
        sum = bigAdd(sum, term, n);
    }
    for (int i = 0; i < 10; ++i) sum = bigMultiply(sum, sum, n);
    return bigScale(sum, k);
}

// The Taylor series of sin r (from the term r, divisors (i+1)(i+2) from i = 1) or of
// cos r (from 1, from i = 0), for |r| <= 4.
BigFloat bigSinOrCos(const BigFloat& r, bool cosine, int n) {
    const BigFloat r2 = bigNegate(bigMultiply(r, r, n));
    BigFloat sum = cosine ? bigOne() : r;
    BigFloat term = sum;
    for (uint32_t i = cosine ? 0 : 1; !negligible(term, sum, n); i += 2) {
        term = bigDivideSmall(bigMultiply(term, r2, n), (i + 1) * (i + 2), n);
        sum = bigAdd(sum, term, n);
    }
    return sum;
}

// 1/d by Newton's iteration from a double estimate, each step doubling the bits.
BigFloat bigReciprocal(const BigFloat& d, int n) {
    const BigFloat scaled = bigScale(d, -d.exponent);  // in [1/2, 1)
    BigFloat r = bigFromDouble(1 / bigApproximate(scaled));
    const BigFloat one = bigOne();
    for (int bits = 50; bits < 32 * n + 64; bits *= 2) {
        const BigFloat error = bigSubtract(one, bigMultiply(scaled, r, n), n);
        r = bigAdd(r, bigMultiply(r, error, n), n);
    }
    return bigScale(r, -d.exponent);
}

// log(1 + z) = z - z^2/2 + z^3/3 - ..., for |z| <= 2^-20.
BigFloat bigLog1p(const BigFloat& z, int n) {
    BigFloat sum = z;
    BigFloat power = z;
    const BigFloat minusZ = bigNegate(z);
    for (uint32_t i = 2;; ++i) {
        power = bigMultiply(power, minusZ, n);
        const BigFloat term = bigDivideSmall(power, i, n);
        if (negligible(term, sum, n)) return sum;
        sum = bigAdd(sum, term, n);
    }
}

// atan u = u - u^3/3 + u^5/5 - ..., for |u| <= 2^-20.
BigFloat bigAtanSmall(const BigFloat& u, int n) {
    BigFloat sum = u;
    BigFloat power = u;
    const BigFloat minusU2 = bigNegate(bigMultiply(u, u, n));
    for (uint32_t i = 3;; i += 2) {
        power = bigMultiply(power, minusU2, n);
        const BigFloat term = bigDivideSmall(power, i, n);
        if (negligible(term, sum, n)) return sum;
        sum = bigAdd(sum, term, n);
    }
}

// Runs `evaluate` at rising precision until its result rounds surely.
template <typename Evaluate>
double roundedAtRisingPrecision(int lossBits, Evaluate evaluate) {
    double result = 0;
    int n = (lossBits + kCertainBits + 31) / 32;
    for (;;) {
        // At 768 bits no double's rounding has ever been left open.
        if (bigRoundsSurely(evaluate(n), n, lossBits, result) || n == kMaxLimbs) return result;
        n = n * 2 < kMaxLimbs ? n * 2 : kMaxLimbs;
    }
}

}  // namespace

double expSlowPhase(double x) {
    return roundedAtRisingPrecision(kExpLossBits, [x](int n) { return bigExp(bigFromDouble(x), n); });
}

double logSlowPhase(double x, DoubleDouble estimate) {
    return roundedAtRisingPrecision(kLogLossBits, [x, estimate](int n) {
        const BigFloat y0 = bigFromDoubleDouble(estimate, n);
        const BigFloat scaled = bigMultiply(bigFromDouble(x), bigExp(bigNegate(y0), n), n);
        return bigAdd(y0, bigLog1p(bigSubtract(scaled, bigOne(), n), n), n);
    });
}

double sinCosSlowPhase(double x, bool cosine) {
    return roundedAtRisingPrecision(kSinCosLossBits, [x, cosine](int n) {
        int quadrant = 0;
        BigFloat r = bigFromDouble(x);
        if (absolute(x) > 0.5) {
            const HalfPiReduction reduction = reduceByHalfPi(x, n + 5, n);
            quadrant = reduction.quadrant;
            r = bigMultiply(reduction.fraction, bigHalfPi(n), n);
        }
        if (cosine) ++quadrant;  // cos x = sin(x + pi/2)
        // sin(k pi/2 + r) for k = 0..3 is sin r, cos r, -sin r, -cos r.
        const BigFloat v = bigSinOrCos(r, (quadrant & 1) != 0, n);
        return (quadrant & 2) ? bigNegate(v) : v;
    });
}

double atan2SlowPhase(double y, double x, DoubleDouble estimate) {
    return roundedAtRisingPrecision(kAtan2LossBits, [y, x, estimate](int n) {
        const BigFloat a = bigFromDoubleDouble(estimate, n);
        const BigFloat s = bigSinOrCos(a, false, n);
        const BigFloat c = bigSinOrCos(a, true, n);
        const BigFloat bx = bigFromDouble(x);
        const BigFloat by = bigFromDouble(y);
        const BigFloat across = bigSubtract(bigMultiply(by, c, n), bigMultiply(bx, s, n), n);
        const BigFloat along = bigAdd(bigMultiply(bx, c, n), bigMultiply(by, s, n), n);
        return bigAdd(a, bigAtanSmall(bigMultiply(across, bigReciprocal(along, n), n), n), n);
    });
}

}  // namespace exactmath
