// exact_math_mpfr_check check COUNT THREADS [SEED [FUNCTION...]]: compares the exact
// functions (all, or those named) with GNU MPFR's correctly rounded results on COUNT
// arguments per function (tests/support/math_arguments.h), spread over THREADS threads,
// and reports every difference.
// exact_math_mpfr_check bounds COUNT: measures the largest relative error of every first
// phase on COUNT arguments per function and fails if one exceeds its stated bound.
// With "plain" in front, check and bounds run the quick forms' plain build even where the
// CPU has fused multiply-add.
// exact_math_mpfr_check cases: prints tests/exact_math/cases.inc, arguments with MPFR's
// results for the builds that cannot link MPFR: the exact cases, a sample of every kind
// of argument, and hard cases, those whose first phase leaves the rounding open.
#include <mpfr.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "exactmath/exact_math.h"
#include "exactmath/first_phase.h"
#include "exactmath/quick_arithmetic.h"
#include "tests/support/math_arguments.h"

namespace {

using matharguments::Arguments;
using matharguments::Function;

struct Mpfr {
    mpfr_t y, a, b;
    Mpfr() {
        // The exponent range of doubles, so that mpfr_subnormalize rounds as a double does.
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, y, a, b, static_cast<mpfr_ptr>(nullptr));
    }
    ~Mpfr() {
        mpfr_clears(y, a, b, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();  // the constants MPFR keeps for this thread
    }

    double correctlyRounded(Function f, Arguments args) {
        mpfr_set_d(a, args.first, MPFR_RNDN);
        mpfr_set_d(b, args.second, MPFR_RNDN);
        int inexact = 0;
        switch (f) {
            case Function::sin: inexact = mpfr_sin(y, a, MPFR_RNDN); break;
            case Function::cos: inexact = mpfr_cos(y, a, MPFR_RNDN); break;
            case Function::atan2: inexact = mpfr_atan2(y, a, b, MPFR_RNDN); break;
            case Function::exp: inexact = mpfr_exp(y, a, MPFR_RNDN); break;
            case Function::log: inexact = mpfr_log(y, a, MPFR_RNDN); break;
        }
        mpfr_subnormalize(y, inexact, MPFR_RNDN);
        return mpfr_get_d(y, MPFR_RNDN);
    }
};

double ours(Function f, Arguments args) {
    switch (f) {
        case Function::sin: return exactSin(args.first);
        case Function::cos: return exactCos(args.first);
        case Function::atan2: return exactAtan2(args.first, args.second);
        case Function::exp: return exactExp(args.first);
        default: return exactLog(args.first);
    }
}

bool sameResult(double a, double b) {
    if (a != a || b != b) return a != a && b != b;
    return matharguments::bitsOf(a) == matharguments::bitsOf(b);
}

struct Tally {
    std::atomic<uint64_t> checked{0};
    std::atomic<uint64_t> differences{0};
};

void checkRange(Function f, uint64_t seed, uint64_t begin, uint64_t end, Tally& tally) {
    Mpfr mpfr;
    uint64_t differences = 0;
    for (uint64_t i = begin; i < end; ++i) {
        const Arguments args = matharguments::argumentsFor(f, seed, i);
        const double expected = mpfr.correctlyRounded(f, args);
        const double got = ours(f, args);
        if (!sameResult(expected, got)) {
            if (++differences <= 20) {
                std::printf("%s(%a, %a): MPFR %a, ours %a\n", matharguments::functionName(f), args.first, args.second,
                            expected, got);
            }
        }
    }
    tally.checked += end - begin;
    tally.differences += differences;
}

int check(uint64_t count, unsigned threads, uint64_t seed, const std::vector<Function>& functions) {
    uint64_t totalDifferences = 0;
    for (Function f : functions) {
        const auto start = std::chrono::steady_clock::now();
        Tally tally;
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back(checkRange, f, seed, count * t / threads, count * (t + 1) / threads, std::ref(tally));
        }
        for (std::thread& worker : workers) worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-5s %" PRIu64 " arguments, %" PRIu64 " differences from MPFR, %.1f s\n",
                    matharguments::functionName(f), tally.checked.load(), tally.differences.load(), seconds);
        std::fflush(stdout);
        totalDifferences += tally.differences;
    }
    return totalDifferences == 0 ? 0 : 1;
}

// Whether the first phase runs for these arguments and leaves the rounding open.
bool firstPhaseUndecided(Function f, Arguments args) {
    using namespace exactmath;
    const double x = args.first;
    const double ax = absolute(x);
    double result;
    switch (f) {
        case Function::sin:
        case Function::cos:
            return ax - ax == 0 && ax >= 0x1p-27 &&
                   !roundsSurely(sinCosFirstPhase(x, f == Function::cos), kSinCosFirstPhaseError, result);
        case Function::exp: {
            if (!(ax >= 0x1p-54 && x > -708 && x < 709)) return false;
            int scale;
            return !roundsSurely(expFirstPhase(x, scale), kExpFirstPhaseError, result);
        }
        case Function::log:
            return x > 0 && x - x == 0 && x != 1 && !roundsSurely(logFirstPhase(x), kLogFirstPhaseError, result);
        default: {
            const double y = args.first, ay = absolute(y), bx = absolute(args.second);
            const bool finiteNonzero = ay - ay == 0 && bx - bx == 0 && ay != 0 && bx != 0;
            const bool tinyRatio = args.second > 0 && ay < 0x1p-63 * bx;
            return finiteNonzero && !tinyRatio &&
                   !roundsSurely(atan2FirstPhase(y, args.second), kAtan2FirstPhaseError, result);
        }
    }
}

// The first phase's value for arguments it takes (see firstPhaseUndecided), or false.
bool firstPhaseValue(Function f, Arguments args, exactmath::DoubleDouble& value, double& bound) {
    using namespace exactmath;
    const double x = args.first;
    const double ax = absolute(x);
    switch (f) {
        case Function::sin:
        case Function::cos:
            if (!(ax - ax == 0 && ax >= 0x1p-27)) return false;
            value = sinCosFirstPhase(x, f == Function::cos);
            bound = kSinCosFirstPhaseError;
            return true;
        case Function::exp: {
            if (!(ax >= 0x1p-54 && x > -708 && x < 709)) return false;
            int scale;
            value = expFirstPhase(x, scale);
            value = {value.hi * powerOfTwo(scale), value.lo * powerOfTwo(scale)};
            bound = kExpFirstPhaseError;
            return value.hi > 0x1p-960;  // lo stays normal
        }
        case Function::log:
            if (!(x > 0 && x - x == 0 && x != 1)) return false;
            value = logFirstPhase(x);
            bound = kLogFirstPhaseError;
            return true;
        default: {
            const double y = args.first, ay = absolute(y), bx = absolute(args.second);
            if (!(ay - ay == 0 && bx - bx == 0 && ay != 0 && bx != 0)) return false;
            if (args.second > 0 && ay < 0x1p-63 * bx) return false;
            value = atan2FirstPhase(y, args.second);
            bound = kAtan2FirstPhaseError;
            return true;
        }
    }
}

// The quick forms with their own absolute bounds, as relative bounds of their values.
bool quickValue(Function f, Arguments args, exactmath::DoubleDouble& value, double& bound) {
    using namespace exactmath;
    const double x = args.first;
    BoundedValue quick;
    switch (f) {
        case Function::sin:
        case Function::cos:
            if (!sinCosQuickPhase(x, f == Function::cos, quick)) return false;
            break;
        case Function::exp: {
            if (!(absolute(x) >= 0x1p-54 && absolute(x) < 707)) return false;
            int scale;
            quick = expQuickPhase(x, scale);
            const double factor = powerOfTwo(scale);
            quick = {{quick.value.hi * factor, quick.value.lo * factor}, quick.error * factor};
            if (quick.value.hi < 0x1p-960) return false;  // lo stays normal
            break;
        }
        case Function::log:
            if (!(x > 0 && x - x == 0 && x != 1)) return false;
            quick = logQuickPhase(x);
            break;
        case Function::atan2: {
            const double ay = absolute(x), ax = absolute(args.second);
            const bool inRange = ay >= 0x1p-899 && ay < 0x1p900 && ax >= 0x1p-899 && ax < 0x1p900;
            if (!inRange || (args.second > 0 && ay < 0x1p-63 * ax)) return false;
            quick = atan2QuickForm(x, args.second);
            break;
        }
        default: return false;
    }
    value = quick.value;
    bound = quick.error / absolute(quick.value.hi);
    return true;
}

using PhaseValue = bool (*)(Function, Arguments, exactmath::DoubleDouble&, double&);

// The largest error of a phase relative to its bound, over the check's arguments.
bool phaseWithinBounds(const char* phase, PhaseValue phaseValue, uint64_t count) {
    mpfr_t exact, approximation, a, b;
    mpfr_inits2(256, exact, approximation, a, b, static_cast<mpfr_ptr>(nullptr));
    bool withinBounds = true;
    for (Function f : matharguments::kFunctions) {
        double worst = 0;
        Arguments worstArgs{0, 0};
        uint64_t checked = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const Arguments args = matharguments::argumentsFor(f, 1, i);
            exactmath::DoubleDouble value;
            double bound;
            if (!phaseValue(f, args, value, bound)) continue;
            ++checked;
            mpfr_set_d(a, args.first, MPFR_RNDN);
            mpfr_set_d(b, args.second, MPFR_RNDN);
            switch (f) {
                case Function::sin: mpfr_sin(exact, a, MPFR_RNDN); break;
                case Function::cos: mpfr_cos(exact, a, MPFR_RNDN); break;
                case Function::atan2: mpfr_atan2(exact, a, b, MPFR_RNDN); break;
                case Function::exp: mpfr_exp(exact, a, MPFR_RNDN); break;
                case Function::log: mpfr_log(exact, a, MPFR_RNDN); break;
            }
            mpfr_set_d(approximation, value.hi, MPFR_RNDN);
            mpfr_add_d(approximation, approximation, value.lo, MPFR_RNDN);
            mpfr_sub(approximation, approximation, exact, MPFR_RNDN);
            mpfr_div(approximation, approximation, exact, MPFR_RNDN);
            const double ratio = __builtin_fabs(mpfr_get_d(approximation, MPFR_RNDN)) / bound;
            if (ratio > worst) {
                worst = ratio;
                worstArgs = args;
            }
        }
        if (checked == 0) continue;
        std::printf("%-5s %s: largest error %.3f of its bound, at (%a, %a)\n", matharguments::functionName(f), phase,
                    worst, worstArgs.first, worstArgs.second);
        withinBounds = withinBounds && worst <= 1;
    }
    mpfr_clears(exact, approximation, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache();
    return withinBounds;
}

int checkBounds(uint64_t count) {
    const bool first = phaseWithinBounds("first phase", firstPhaseValue, count);
    const bool quick = phaseWithinBounds("quick form", quickValue, count);
    return first && quick ? 0 : 1;
}

void printCase(Mpfr& mpfr, Function f, Arguments args) {
    std::printf("    {Function::%s, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u},\n",
                matharguments::functionName(f), matharguments::bitsOf(args.first), matharguments::bitsOf(args.second),
                matharguments::bitsOf(mpfr.correctlyRounded(f, args)));
}

int printCases() {
    constexpr uint64_t kSeed = 7;
    constexpr int kSamples = 120;
    constexpr int kHardCases = 150;
    constexpr uint64_t kSearched = 20000000;
    const double inf = __builtin_inf();
    const double exactCases[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 inf,
                                 -inf,
                                 __builtin_nan(""),
                                 0x1p-1074,
                                 -0x1p-1074,
                                 0x1p-1022,
                                 0x1.fffffffffffffp+1023,
                                 709.782712893384,
                                 709.7827128933839,
                                 -745.1332191019411,
                                 -745.1332191019412,
                                 -745.13321910194122,
                                 0x1p-54,
                                 -0x1p-54};
    Mpfr mpfr;
    std::printf("// Generated by exact_math_mpfr_check cases from GNU MPFR; do not edit.\n");
    for (Function f : matharguments::kFunctions) {
        for (double a : exactCases) {
            if (f != Function::atan2) {
                printCase(mpfr, f, {a, 0});
                continue;
            }
            for (double b : exactCases) printCase(mpfr, f, {a, b});
        }
        for (int i = 0; i < kSamples; ++i) printCase(mpfr, f, matharguments::argumentsFor(f, kSeed, i));
        int hard = 0;
        for (uint64_t i = 0; i < kSearched && hard < kHardCases; ++i) {
            const Arguments args = matharguments::argumentsFor(f, kSeed, i);
            if (!firstPhaseUndecided(f, args)) continue;
            printCase(mpfr, f, args);
            ++hard;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // "plain" first: the quick forms' plain build, also where the CPU has fused multiply-add.
    if (argc > 1 && std::string(argv[1]) == "plain") {
        exactmath::gQuickFormsFused = false;
        --argc;
        ++argv;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cases") return printCases();
    if (mode == "bounds" && argc >= 3) return checkBounds(std::strtoull(argv[2], nullptr, 10));
    if (mode == "check" && argc >= 4) {
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        std::vector<Function> functions;
        for (Function f : matharguments::kFunctions) {
            bool named = argc <= 5;
            for (int i = 5; i < argc; ++i) named = named || argv[i] == std::string(matharguments::functionName(f));
            if (named) functions.push_back(f);
        }
        return check(std::strtoull(argv[2], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                     seed, functions);
    }
    std::fprintf(stderr, "usage: %s [plain] check COUNT THREADS [SEED [FUNCTION...]] | [plain] bounds COUNT | cases\n",
                 argv[0]);
    return 2;
}
