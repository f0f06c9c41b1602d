// The exact functions on committed arguments with GNU MPFR's correctly rounded results
// (exact cases, samples of every kind of argument, and hard cases near midpoints), so
// that the Windows build, which cannot link MPFR, is shown to give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "exactmath/exact_math.h"
#include "exactmath/quick_arithmetic.h"
#include "tests/support/math_arguments.h"

namespace {

using matharguments::Function;

struct Case {
    Function function;
    uint64_t first;
    uint64_t second;
    uint64_t expected;
};

const Case kCases[] = {
#include "tests/exact_math/cases.inc"
};

double evaluate(Function f, double a, double b) {
    switch (f) {
        case Function::sin: return exactSin(a);
        case Function::cos: return exactCos(a);
        case Function::atan2: return exactAtan2(a, b);
        case Function::exp: return exactExp(a);
        default: return exactLog(a);
    }
}

int differencesOnCommittedCases() {
    int differences = 0;
    for (const Case& c : kCases) {
        const double a = matharguments::doubleFromBits(c.first);
        const double b = matharguments::doubleFromBits(c.second);
        const double expected = matharguments::doubleFromBits(c.expected);
        const double got = evaluate(c.function, a, b);
        const bool same = (expected != expected) ? got != got : matharguments::bitsOf(got) == c.expected;
        if (!same && ++differences <= 20) {
            ADD_FAILURE() << matharguments::functionName(c.function) << "(" << a << ", " << b << "): expected "
                          << expected << ", got " << got;
        }
    }
    return differences;
}

// In both builds of the quick forms, the fused one where this CPU has it.
TEST(ExactMath, GivesMpfrsResultsOnCommittedCases) {
    const bool chosen = exactmath::gQuickFormsFused;
    for (bool fused : {false, true}) {
        if (fused && !exactmath::cpuHasFusedMultiplyAdd()) continue;
        SCOPED_TRACE(fused ? "fused multiply-add" : "plain arithmetic");
        exactmath::gQuickFormsFused = fused;
        EXPECT_EQ(differencesOnCommittedCases(), 0);
    }
    exactmath::gQuickFormsFused = chosen;
}

// y / x exactly halfway between two subnormals: atan(y / x) lies just below, so the
// result is the lower one, where the quotient's tie to even may take the upper. Results
// confirmed with MPFR; random arguments never meet these.
TEST(ExactMath, Atan2BelowSubnormalMidpointQuotients) {
    const struct {
        double y, x, expected;
    } cases[] = {
        {0x3p-75, 0x1p1000, 0x1p-1074},  // 1.5 * 2^-1074: the tie would go up to 2^-1073
        {-0x3p-75, 0x1p1000, -0x1p-1074},
        {0x9p-75, 0x3p1000, 0x1p-1074},                              // odd parts that divide
        {0x5p-75, 0x1p1000, 0x1p-1073},                              // the tie goes down already
        {0x1.fffffffffffffp-23, 0x1p1000, 0x0.fffffffffffffp-1022},  // not up to 2^-1022
    };
    for (const auto& c : cases) EXPECT_EQ(exactAtan2(c.y, c.x), c.expected) << c.y << " " << c.x;
}

// Results just below 2^-1022, at the scale where e^x / 2^scale may lie under 1: rounding
// that to 53 bits and scaling into the subnormals would round twice. Found by the long
// check; results from MPFR.
TEST(ExactMath, ExpJustBelowTheNormalRange) {
    const struct {
        double x, expected;
    } cases[] = {
        {-0x1.6232c136f8888p+9, 0x0.fff9417d47a17p-1022},
        {-0x1.6232c2142485cp+9, 0x0.fff78732727f9p-1022},
        {-0x1.6232e65405d5fp+9, 0x0.ffaf1418c5f73p-1022},
    };
    for (const auto& c : cases) EXPECT_EQ(exactExp(c.x), c.expected) << c.x;
}

// Twirl's bilinear weights: u - trunc(u) in place of fmod(u, 1), equal in value (a zero
// may differ in sign, which no weight shows) for every finite u.
TEST(ExactMath, FractionalPartEqualsFmodByOne) {
    matharguments::Random random{5};
    const double fixed[] = {
        0.0, -0.0, 0.5, -0.5, 1.0, -3.0, 0x1p52 + 1, -0x1p52 - 0.5, 0x1p-1074, 1e300, -7.999999999999999};
    for (double u : fixed) EXPECT_EQ(exactFractionalPart(u), std::fmod(u, 1.0)) << u;
    for (int i = 0; i < 200000; ++i) {
        const double u =
            i % 2 ? matharguments::withExponent(random, -1074, 1023) : matharguments::withExponent(random, -3, 12);
        ASSERT_EQ(exactFractionalPart(u), std::fmod(u, 1.0)) << u;
    }
}

// Together they give what each gives alone.
TEST(ExactMath, SinCosEqualsSinAndCos) {
    for (int i = 0; i < 100000; ++i) {
        const double x = matharguments::argumentsFor(Function::sin, 3, static_cast<uint64_t>(i)).first;
        const SinCos both = exactSinCos(x);
        ASSERT_EQ(matharguments::bitsOf(both.sine), matharguments::bitsOf(exactSin(x))) << x;
        ASSERT_EQ(matharguments::bitsOf(both.cosine), matharguments::bitsOf(exactCos(x))) << x;
    }
}

}  // namespace
