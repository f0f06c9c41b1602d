// Cost per call of the exact functions and of the C library's on the same arguments:
// the ranges the filters use, moderate random arguments, and the whole mix of the MPFR
// check (huge, tiny, subnormal, next to multiples of pi/2). Run from the bench preset.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "exactmath/exact_math.h"
#include "tests/support/math_arguments.h"

namespace {

using matharguments::Arguments;
using matharguments::Function;

// One timing iteration walks a whole set, so the library's own time column is for 4096 calls;
// reportPerCall brings it down to one.
constexpr size_t kArguments = 4096;

enum class Range { filters, moderate, whole };

// Time per call ("per_call", in seconds with an SI prefix) beside the time per set.
void reportPerCall(benchmark::State& state, size_t calls) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * calls));
    // The rate flag multiplies calls by the iterations and divides by the measured time, and the
    // invert flag turns that into seconds per call: 1000 iterations over 4096 arguments in 0.04096
    // s give 1e-8, printed as 10n.
    state.counters["per_call"] = benchmark::Counter(
        static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The argument kinds of tests/support/math_arguments.h that the filters produce.
Arguments filterArguments(Function f, matharguments::Random& random) {
    // Drawn for every function, though only the sine, cosine and atan2 branches look at it; moving
    // the draw would shift the numbers that exp and log get from the same seed.
    const uint64_t kind = random.next();
    switch (f) {
        case Function::sin:
        case Function::cos: {
            // SurfaceWave's whole degrees, WaterDrops' float angles, Twirl's turns at 90 degrees.
            const uint64_t which = kind % 3;
            if (which == 2) {
                const double t = random.unit();
                // The turn goes with the square of t: t = 0.5 gives 1.5708 * 0.25, about 0.3927.
                // Each product is rounded on its own, so multiplying t * t first could change the
                // last bit of the argument.
                return {((90 * matharguments::kPi / 180.0) * t) * t, 0};
            }
            return {matharguments::sinCosArgument(random, which), 0};
        }
        case Function::atan2: return matharguments::atan2Arguments(random, kind % 2);
        case Function::exp: return {matharguments::expArgument(random, 0), 0};
        default: {
            const int r = static_cast<int>(random.between(1, 49));
            return {0.4 * r + 1, 0};
        }
    }
}

// A unit() of 0.75 becomes 0.5 after the doubling and shift, so 50 for sine and 350 for exp. The
// factor 700 stays below the point near 710 where exp overflows a double. Braces evaluate left to
// right, so atan2's first argument takes the first draw.
Arguments moderateArguments(Function f, matharguments::Random& random) {
    switch (f) {
        case Function::sin:
        case Function::cos: return {(random.unit() * 2 - 1) * 100, 0};
        case Function::atan2: return {(random.unit() * 2 - 1) * 100, (random.unit() * 2 - 1) * 100};
        case Function::exp: return {(random.unit() * 2 - 1) * 700, 0};
        default: return {random.unit() * 1e6, 0};
    }
}

std::vector<Arguments> argumentSet(Function f, Range range) {
    std::vector<Arguments> set;
    // The seed is fixed and the generator local, so an exact function and its C library
    // counterpart are timed on the same arguments, also when the library calls a benchmark again
    // with more iterations.
    matharguments::Random random{12345};
    for (size_t i = 0; i < kArguments; ++i) {
        if (range == Range::filters) set.push_back(filterArguments(f, random));
        if (range == Range::moderate) set.push_back(moderateArguments(f, random));
        if (range == Range::whole) set.push_back(matharguments::argumentsFor(f, 99, i));
    }
    return set;
}

// The timed function is a template argument, so both sides of a comparison run the same loop.
// DoNotOptimize makes the compiler keep each result; without it the calls could be dropped as
// unused.
template <double (*one)(double)>
void perCall1(benchmark::State& state, Function f, Range range) {
    // Built before the loop over state, where the clock starts, so making the arguments is not
    // timed.
    const std::vector<Arguments> set = argumentSet(f, range);
    for (auto _ : state) {
        for (const Arguments& a : set) benchmark::DoNotOptimize(one(a.first));
    }
    reportPerCall(state, set.size());
}

template <double (*two)(double, double)>
void perCall2(benchmark::State& state, Function f, Range range) {
    const std::vector<Arguments> set = argumentSet(f, range);
    for (auto _ : state) {
        for (const Arguments& a : set) benchmark::DoNotOptimize(two(a.first, a.second));
    }
    reportPerCall(state, set.size());
}

// Both of one angle, as Twirl and WaterDrops take them.
template <bool exact>
void perCallSinCos(benchmark::State& state, Range range) {
    const std::vector<Arguments> set = argumentSet(Function::sin, range);
    for (auto _ : state) {
        for (const Arguments& a : set) {
            if (exact) {
                benchmark::DoNotOptimize(exactSinCos(a.first));
            } else {
                benchmark::DoNotOptimize(std::sin(a.first));
                benchmark::DoNotOptimize(std::cos(a.first));
            }
        }
    }
    // One angle counts as one call, so glibcSinAndCos shows the time of a sine and a cosine
    // together, to set against one exactSinCos.
    reportPerCall(state, set.size());
}

double glibcSin(double x) {
    return std::sin(x);
}
double glibcCos(double x) {
    return std::cos(x);
}
double glibcAtan2(double y, double x) {
    return std::atan2(y, x);
}
double glibcExp(double x) {
    return std::exp(x);
}
double glibcLog(double x) {
    return std::log(x);
}

void registerAll() {
    const struct {
        const char* name;
        Range range;
    } ranges[] = {{"filters", Range::filters}, {"moderate", Range::moderate}, {"whole", Range::whole}};
    for (const auto& r : ranges) {
        // Gives names such as exactSin/whole, so a name filter on the command line can pick a
        // function or a range.
        const std::string suffix = std::string("/") + r.name;
        benchmark::RegisterBenchmark(("exactSin" + suffix).c_str(), perCall1<exactSin>, Function::sin, r.range);
        benchmark::RegisterBenchmark(("glibcSin" + suffix).c_str(), perCall1<glibcSin>, Function::sin, r.range);
        benchmark::RegisterBenchmark(("exactCos" + suffix).c_str(), perCall1<exactCos>, Function::cos, r.range);
        benchmark::RegisterBenchmark(("glibcCos" + suffix).c_str(), perCall1<glibcCos>, Function::cos, r.range);
        benchmark::RegisterBenchmark(("exactSinCos" + suffix).c_str(), perCallSinCos<true>, r.range);
        benchmark::RegisterBenchmark(("glibcSinAndCos" + suffix).c_str(), perCallSinCos<false>, r.range);
        benchmark::RegisterBenchmark(("exactAtan2" + suffix).c_str(), perCall2<exactAtan2>, Function::atan2, r.range);
        benchmark::RegisterBenchmark(("glibcAtan2" + suffix).c_str(), perCall2<glibcAtan2>, Function::atan2, r.range);
        benchmark::RegisterBenchmark(("exactExp" + suffix).c_str(), perCall1<exactExp>, Function::exp, r.range);
        benchmark::RegisterBenchmark(("glibcExp" + suffix).c_str(), perCall1<glibcExp>, Function::exp, r.range);
        benchmark::RegisterBenchmark(("exactLog" + suffix).c_str(), perCall1<exactLog>, Function::log, r.range);
        benchmark::RegisterBenchmark(("glibcLog" + suffix).c_str(), perCall1<glibcLog>, Function::log, r.range);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
