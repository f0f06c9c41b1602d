// The two-lane sine and cosine against the scalar exactSinCos, bit for bit, on the
// committed hard cases, on samples of every kind of argument and on the turns Twirl
// makes, with each argument in either lane beside another.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "exactmath/exact_math.h"
#include "exactmath/sin_cos_sse2.h"
#include "tests/support/math_arguments.h"

#if defined(__SSE2__)

namespace {

using matharguments::Function;

// The order of the list is fixed, because the test at the end picks each argument's partner by
// index. After the literals come the committed sine and cosine inputs, 100000 generated arguments
// and 6 * 20000 turns.
std::vector<double> sinCosArguments() {
    std::vector<double> arguments = {0.0, -0.0, 0x1p-27, -0x1p-27, 0x1.fffffffffffffp-28, 0x1p20, -0x1p20,
                                     0x1.fffffffffffffp19, 0.78, 0.7853981633974483, 1.5707963267948966,
                                     3.141592653589793, 1e300, -1e300, 5e-324, __builtin_inf(), -__builtin_inf(),
                                     __builtin_nan("")};
    const struct {
        Function function;
        uint64_t first, second, expected;
    } committed[] = {
#include "tests/exact_math/cases.inc"
    };
    for (const auto& c : committed) {
        // The table also holds rows for other functions, which are skipped. A row's expected
        // result is not used here, since the scalar exactSinCos is the reference.
        if (c.function == Function::sin || c.function == Function::cos) {
            arguments.push_back(matharguments::doubleFromBits(c.first));
        }
    }
    for (uint64_t i = 0; i < 100000; ++i) arguments.push_back(matharguments::argumentsFor(Function::sin, 11, i).first);
    // Twirl's turns: (a t) t for t in [0, 1) at everyday angles.
    matharguments::Random random{3};
    for (double degrees : {1.0, 45.0, 90.0, -90.0, 360.0, 1000.0}) {
        const double a = (degrees * 3.141592653589793) / 180.0;
        for (int i = 0; i < 20000; ++i) {
            const double t = matharguments::withExponent(random, -30, -1);
            arguments.push_back((a * t) * t);
        }
    }
    return arguments;
}

void expectPairGivesExactSinCos(double first, double second) {
    // _mm_set_pd takes the high lane first, so this order puts `first` in lane 0, matching
    // arguments[0] below.
    const SinCosPair pair = exactSinCosPair(_mm_set_pd(second, first));
    // _mm_store_pd requires addresses aligned to 16 bytes.
    alignas(16) double sines[2], cosines[2];
    _mm_store_pd(sines, pair.sine);
    _mm_store_pd(cosines, pair.cosine);
    const double arguments[2] = {first, second};
    for (int lane = 0; lane < 2; ++lane) {
        const SinCos exact = exactSinCos(arguments[lane]);
        // Bits are compared instead of values, so 0.0 and -0.0 count as different and a NaN can
        // match itself.
        ASSERT_EQ(matharguments::bitsOf(sines[lane]), matharguments::bitsOf(exact.sine))
            << "sin " << arguments[lane] << " in lane " << lane;
        ASSERT_EQ(matharguments::bitsOf(cosines[lane]), matharguments::bitsOf(exact.cosine))
            << "cos " << arguments[lane] << " in lane " << lane;
    }
}

TEST(ExactMathPair, GivesExactSinCosInBothLanes) {
    const std::vector<double> arguments = sinCosArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Entry 0 is paired with entry 1, entry 1 with entry 7920. As 7919 is prime, the partners
        // also run through the whole list, unless its length is a multiple of 7919. An ASSERT in
        // the helper returns only from the helper, so the wrapper is what ends the loop.
        ASSERT_NO_FATAL_FAILURE(expectPairGivesExactSinCos(arguments[i], arguments[(i * 7919 + 1) % arguments.size()]));
    }
}

}  // namespace

#endif
