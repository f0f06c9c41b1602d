// The two- and four-lane sines and cosines against the scalar exactSinCos, bit for bit,
// on the committed hard cases, on samples of every kind of argument and on the turns
// Twirl makes, with each argument in every lane beside others.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "exactmath/exact_math.h"
#include "exactmath/sin_cos_lanes.h"
#include "exactmath/sin_cos_quick.h"
#include "exactmath/sin_cos_sse2.h"
#include "frame/pass_choice.h"
#include "tests/support/math_arguments.h"
#include "tests/support/sin_cos_quad.h"

#if defined(__SSE2__)

namespace {

using matharguments::Function;

// Builds the one list that the tests below walk in full. The seeds are fixed, so a failing
// argument turns up again in the next run.
std::vector<double> sinCosArguments() {
    // Pairs around the limits of the quick form test: 0x1.fffffffffffffp-28 is the last double
    // below 2^-27 and 0x1.fffffffffffffp19 the last below 2^20. Zeros of both signs, the smallest
    // subnormal, infinities and NaN cover what lies outside.
    std::vector<double> arguments = {0.0,
                                     -0.0,
                                     0x1p-27,
                                     -0x1p-27,
                                     0x1.fffffffffffffp-28,
                                     0x1p20,
                                     -0x1p20,
                                     0x1.fffffffffffffp19,
                                     0.78,
                                     0.7853981633974483,
                                     1.5707963267948966,
                                     3.141592653589793,
                                     1e300,
                                     -1e300,
                                     5e-324,
                                     __builtin_inf(),
                                     -__builtin_inf(),
                                     __builtin_nan("")};
    // The fields follow the order in which printCase writes a row: the function, two arguments and
    // the result, the numbers as the bits of doubles so that nothing is lost in printing.
    const struct {
        Function function;
        uint64_t first, second, expected;
    } committed[] = {
#include "tests/exact_math/cases.inc"
    };
    for (const auto& c : committed) {
        // Rows of either function serve both, since every test takes sine and cosine of each
        // argument; a hard case for one is thus also tried on the other.
        if (c.function == Function::sin || c.function == Function::cos) {
            arguments.push_back(matharguments::doubleFromBits(c.first));
        }
    }
    // The seed differs from the 7 that printCases uses, so these are not simply the committed
    // samples again.
    for (uint64_t i = 0; i < 100000; ++i) arguments.push_back(matharguments::argumentsFor(Function::sin, 11, i).first);
    // Twirl's turns: (a t) t for t in [0, 1) at everyday angles.
    matharguments::Random random{3};
    // Negative angles and more than a full turn are included; 1000 degrees is about 17.45 radians.
    for (double degrees : {1.0, 45.0, 90.0, -90.0, 360.0, 1000.0}) {
        const double a = (degrees * 3.141592653589793) / 180.0;
        for (int i = 0; i < 20000; ++i) {
            // Exponents from -30 to -1 keep t below 1 and reach very small values, so that many
            // turns fall under 2^-27 and mix with ordinary ones in the lanes.
            const double t = matharguments::withExponent(random, -30, -1);
            // The grouping matters: a * (t * t) can round differently and would give other
            // arguments.
            arguments.push_back((a * t) * t);
        }
    }
    return arguments;
}

// `lanes` arguments from the list, from `first` on, spread over it.
void expectLanesGiveExactSinCos(const std::vector<double>& list, size_t first, int lanes,
                                void (*sinCos)(const double*, double*, double*)) {
    // The inputs start at zero, so a two-lane call leaves the upper two defined though unused.
    double arguments[4] = {}, sines[4], cosines[4];
    // From first = 0 the lanes take entries 0, 7919, 15838 and 23757, wrapping at the end of the
    // list. As the callers let first run over the whole list, every entry visits every lane once,
    // beside distant neighbours.
    for (int lane = 0; lane < lanes; ++lane) arguments[lane] = list[(first + lane * 7919) % list.size()];
    sinCos(arguments, sines, cosines);
    for (int lane = 0; lane < lanes; ++lane) {
        const SinCos exact = exactSinCos(arguments[lane]);
        // Bits are compared because == would accept 0.0 for -0.0 and reject equal NaNs. A failed
        // ASSERT leaves only this helper, so callers have to check for it themselves.
        ASSERT_EQ(matharguments::bitsOf(sines[lane]), matharguments::bitsOf(exact.sine))
            << "sin " << arguments[lane] << " in lane " << lane << " of " << lanes;
        ASSERT_EQ(matharguments::bitsOf(cosines[lane]), matharguments::bitsOf(exact.cosine))
            << "cos " << arguments[lane] << " in lane " << lane << " of " << lanes;
    }
}

// Gives the pair the pointer signature the helper expects. The unaligned load and stores are
// needed because an array of doubles need not start on a 16-byte boundary.
void exactSinCosPairOf(const double* arguments, double* sines, double* cosines) {
    const SinCosPair pair = exactSinCosPair(_mm_loadu_pd(arguments));
    _mm_storeu_pd(sines, pair.sine);
    _mm_storeu_pd(cosines, pair.cosine);
}

TEST(ExactMathLanes, PairGivesExactSinCosInBothLanes) {
    const std::vector<double> arguments = sinCosArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Stops at the first failing argument, where the helper's own ASSERT would let the loop
        // run on.
        ASSERT_NO_FATAL_FAILURE(expectLanesGiveExactSinCos(arguments, i, 2, exactSinCosPairOf));
    }
}

// The lane template on plain doubles, one lane: enough of a lane set for the quick form.
struct OneLane {
    using V = double;
    static V set1(double d) { return d; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    // Complements the first operand, as _mm_andnot_pd does, so the order matters: with -0.0 first
    // it clears the sign of b.
    static V bitAndNot(V a, V b) { return exactmath::doubleFromBits(~exactmath::bitsOf(a) & exactmath::bitsOf(b)); }
    static V bitXor(V a, V b) { return exactmath::doubleFromBits(exactmath::bitsOf(a) ^ exactmath::bitsOf(b)); }
    // Reads the low 32 bits of the double as a signed number, so 0xFFFFFFFF counts as -1 and gives
    // 8 * (kLastIndex - 1). The result counts doubles, not bytes, as gather uses it directly as a
    // subscript.
    static int roleIndex(V v) {
        return 8 * (exactmath::quick::kLastIndex + static_cast<int32_t>(static_cast<uint32_t>(exactmath::bitsOf(v))));
    }
    static V gather(const double* field, int index) { return field[index]; }
};

// Uses EXPECT so that all differing parts of one argument are reported together.
void expectSameBits(double expected, double lane, const char* part, double x, bool cosine) {
    EXPECT_EQ(matharguments::bitsOf(lane), matharguments::bitsOf(expected))
        << part << " of " << (cosine ? "cos r" : "sin r") << " for " << x;
}

// The lanes' value before rounding is the scalar quick form's in plain double, every
// part bit for bit: the same operations in the same order, so the scalar error bound
// holds for the lanes.
TEST(ExactMathLanes, QuickFormIsTheScalarOneBeforeRounding) {
    namespace lanes = exactmath::lanes;
    namespace quick = exactmath::quick;
    for (double x : sinCosArguments()) {
        const double magnitude = exactmath::absolute(x);
        quick::Parts scalarParts;
        // Written as a negated condition so that NaN, which fails every comparison, is skipped
        // too. The range is tested first, so split sees only magnitudes from 2^-27 up to 2^20, and
        // the scalar parts are used only where it returned true.
        if (!(magnitude >= 0x1p-27 && magnitude < 0x1p20 && quick::split<exactmath::PlainArithmetic>(x, scalarParts))) {
            continue;
        }
        const lanes::OfReduced<OneLane> v = lanes::sinCosOfReduced<OneLane>(lanes::split<OneLane>(x));
        // Role 0 is the sine and role 1 the cosine of the reduced argument r, not of x itself.
        for (int role = 0; role < 2; ++role) {
            const quick::Value expected = quick::ofReduced<exactmath::PlainArithmetic>(scalarParts, role);
            const lanes::Value<OneLane>& lane = role ? v.cosOfR : v.sinOfR;
            expectSameBits(expected.hi, lane.hi, "hi", x, role);
            expectSameBits(expected.early, lane.early, "early", x, role);
            expectSameBits(expected.late, lane.late, "late", x, role);
        }
        // Ends after the first argument with a difference, once its six comparisons are reported;
        // otherwise one mistake could print for most of the list.
        if (HasFailure()) return;
    }
}

#if defined(FILTERS_AVX2_FORMS)
TEST(ExactMathLanes, QuadGivesExactSinCosInEveryLane) {
    // A build with the AVX2 forms may still run on a processor without them, where calling the
    // quad would stop the program on an illegal instruction.
    if (!processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const std::vector<double> arguments = sinCosArguments();
    for (size_t i = 0; i < arguments.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(expectLanesGiveExactSinCos(arguments, i, 4, exactSinCosQuadOf));
    }
}
#endif

}  // namespace

#endif
