// The exact functions on committed arguments with GNU MPFR's correctly rounded results
// (exact cases, samples of every kind of argument, and hard cases near midpoints), so
// that the Windows build, which cannot link MPFR, is shown to give the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "exactmath/exact_math.h"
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

TEST(ExactMath, GivesMpfrsResultsOnCommittedCases) {
    int differences = 0;
    for (const Case& c : kCases) {
        const double a = matharguments::fromBits(c.first);
        const double b = matharguments::fromBits(c.second);
        const double expected = matharguments::fromBits(c.expected);
        const double got = evaluate(c.function, a, b);
        const bool same = (expected != expected) ? got != got : matharguments::toBits(got) == c.expected;
        if (!same && ++differences <= 20) {
            ADD_FAILURE() << matharguments::functionName(c.function) << "(" << a << ", " << b << "): expected "
                          << expected << ", got " << got;
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
