#pragma once

// Arguments for checking and timing the exact functions: the ranges the filters use, and
// the whole double range (random exponents, near multiples of pi/2, tiny, huge,
// subnormal, exact cases). Argument i of a function depends only on (seed, i).

#include <cstdint>
#include <cstring>

#include "exactmath/double_double.h"
#include "exactmath/exact_math.h"

namespace matharguments {

enum class Function { sin, cos, atan2, exp, log };
constexpr Function kFunctions[] = {Function::sin, Function::cos, Function::atan2, Function::exp, Function::log};
inline const char* functionName(Function f) {
    switch (f) {
        case Function::sin: return "sin";
        case Function::cos: return "cos";
        case Function::atan2: return "atan2";
        case Function::exp: return "exp";
        default: return "log";
    }
}

struct Arguments {
    double first;   // y for atan2
    double second;  // x for atan2, unused otherwise
};

inline uint64_t mixed(uint64_t v) {  // splitmix64's finaliser
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

struct Random {
    uint64_t state;
    uint64_t next() { return state = mixed(state); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
    int64_t between(int64_t low, int64_t high) {                           // [low, high]
        return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
    }
    double sign() { return (next() & 1) ? -1.0 : 1.0; }
};

using exactmath::bitsOf;
using exactmath::doubleFromBits;

// A double with a random significand and sign and a binary exponent in [low, high]
// (below -1022 it is subnormal).
inline double withExponent(Random& random, int low, int high) {
    const int e = static_cast<int>(random.between(low, high));
    const uint64_t significand = random.next() & ((uint64_t{1} << 52) - 1);
    uint64_t bits;
    if (e >= -1022) {
        bits = (static_cast<uint64_t>(e + 1023) << 52) | significand;
    } else {
        bits = (significand | (uint64_t{1} << 52)) >> (-1022 - e);
    }
    return random.sign() * doubleFromBits(bits);
}

inline double finiteBits(Random& random) {
    for (;;) {
        const double d = doubleFromBits(random.next());
        if (d - d == 0) return d;
    }
}

// Up to `spread` doubles away from d.
inline double nearby(Random& random, double d, int spread) {
    const int64_t steps = random.between(-spread, spread);
    const double moved = doubleFromBits(bitsOf(d) + static_cast<uint64_t>(steps));
    return moved - moved == 0 ? moved : d;
}

constexpr double kPi = 3.141592653589793;

inline double sinCosArgument(Random& random, uint64_t kind) {
    switch (kind % 10) {
        case 0: return (static_cast<double>(random.between(0, 359)) * kPi) / 180.0;             // SurfaceWave's tables
        case 1: return static_cast<double>(static_cast<float>((random.unit() * 2 - 1) * kPi));  // WaterDrops
        case 2: {  // Twirl: angle in degrees (up to huge) times pi/180, times t^2
            const double angle = withExponent(random, -10, (random.next() & 3) ? 80 : 1023);
            const double t = random.unit();
            return ((angle * kPi / 180.0) * t) * t;
        }
        case 3: return random.sign() * random.unit() * 1e4;
        case 4: return withExponent(random, -1074, -20);  // tiny and subnormal
        case 5: {                                         // next to multiples of pi/2
            const double k = static_cast<double>(random.next() >> (11 + random.between(0, 52)));
            return random.sign() * nearby(random, k * (kPi / 2), 4);
        }
        case 6: return withExponent(random, -30, 30);
        case 7: return withExponent(random, 30, 1023);  // huge
        case 8: return finiteBits(random);
        default: return withExponent(random, -5, 3);
    }
}

inline Arguments atan2Arguments(Random& random, uint64_t kind) {
    switch (kind % 8) {
        case 0: return {static_cast<double>(random.between(-50, 50)), static_cast<double>(random.between(-50, 50))};
        case 1: {  // SurfaceWave: atan2(dx, dy) of pixel offsets from a centre at w/2, h/2
            const double dx = static_cast<double>(random.between(-4000, 4000)) * 0.5;
            const double dy = static_cast<double>(random.between(-4000, 4000)) * 0.5;
            return {dx, dy};
        }
        case 2: return {withExponent(random, -1074, 1023), withExponent(random, -1074, 1023)};
        case 3: return {finiteBits(random), finiteBits(random)};
        case 4: {  // close magnitudes
            const double x = withExponent(random, -1000, 1000);
            return {nearby(random, x, 1000) * random.sign(), x};
        }
        case 5: {  // tiny quotients, down to subnormal results
            const double x = withExponent(random, 0, 1023);
            return {withExponent(random, -1074, -1000), x};
        }
        case 6: return {withExponent(random, -20, 20), withExponent(random, -20, 20)};
        default: {
            const double zeroOrInf[] = {0.0, -0.0, __builtin_inf(), -__builtin_inf()};
            const double other = withExponent(random, -1074, 1023);
            const double special = zeroOrInf[random.next() & 3];
            return (random.next() & 1) ? Arguments{special, other} : Arguments{other, special};
        }
    }
}

inline double expArgument(Random& random, uint64_t kind) {
    switch (kind % 8) {
        case 0: {  // WaterDrops: distance / lens, lens = r / log(0.4 r + 1)
            const int r = static_cast<int>(random.between(1, 49));
            const double distance = random.unit() * r;
            return distance / (r / exactLog(0.4 * r + 1));
        }
        case 1: return (random.unit() * 2 - 1) * 746;
        case 2: return nearby(random, random.sign() > 0 ? 709.782712893384 : -745.1332191019411, 1 << 20);
        case 3: return withExponent(random, -1074, -20);
        case 4: return random.sign() * random.unit() * 2;
        case 5: return finiteBits(random);
        case 6: return nearby(random, static_cast<double>(random.between(-1074, 1023)) * 0.6931471805599453, 16);
        default: return withExponent(random, -20, 9);
    }
}

inline double logArgument(Random& random, uint64_t kind) {
    switch (kind % 8) {
        case 0: return 0.4 * static_cast<double>(random.between(1, 49)) + 1;  // WaterDrops' lens
        case 1: return 1 + random.sign() * static_cast<double>(random.between(1, 1 << 20)) * 0x1p-52;
        case 2: return __builtin_fabs(finiteBits(random));
        case 3: return __builtin_fabs(withExponent(random, -1074, -1023));  // subnormal
        case 4: return __builtin_fabs(withExponent(random, -1074, 1023));
        case 5: return 1 + (random.unit() * 2 - 1) * 0x1p-7;
        case 6: return random.unit() * 100;
        default: return __builtin_fabs(withExponent(random, -10, 10));
    }
}

inline Arguments argumentsFor(Function f, uint64_t seed, uint64_t index) {
    Random random{mixed(seed * 0x100000001B3ull + index)};
    const uint64_t kind = index;
    switch (f) {
        case Function::sin:
        case Function::cos: return {sinCosArgument(random, kind), 0};
        case Function::atan2: return atan2Arguments(random, kind);
        case Function::exp: return {expArgument(random, kind), 0};
        default: return {logArgument(random, kind), 0};
    }
}

}  // namespace matharguments
