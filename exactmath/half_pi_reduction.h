#pragma once

// Exact reduction of a double by pi/2 (Payne and Hanek): x * (2/pi) is formed from the
// bits of 2/pi that matter at x's exponent, as an integer product, so that no bits are
// lost to cancellation however large x is.

#include <cstdint>

#include "exactmath/big_float.h"
#include "exactmath/tables.h"

namespace exactmath {

// |x| = significand 2^exponent, significand < 2^53, for a normal double.
inline uint64_t significandOf(uint64_t bits) {
    return (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
}
inline int exponentOf(uint64_t bits) {
    return static_cast<int>((bits >> 52) & 0x7FF) - 1075;
}

// Bit i of 2/pi (weight 2^-i) contributes significand 2^(exponent-i), a multiple of 4 when
// i <= exponent - 2: those bits change neither the quadrant nor the fraction. Word k of
// kTwoOverPiLimbs holds bits 32k+1 to 32k+32; the window starts at the first word that
// matters.
inline int firstWindowWord(int exponent) {
    return exponent - 2 > 0 ? (exponent - 2) / 32 : 0;
}

// significand times `windowWords` words of 2/pi from `firstWord` on, exactly, into
// windowWords + 2 words, the most significant first. Its last 32 (firstWord +
// windowWords) - exponent bits lie below the binary point of x (2/pi).
inline void multiplyByTwoOverPi(uint64_t significand, int firstWord, int windowWords, uint32_t* product) {
    const uint32_t factor[2] = {static_cast<uint32_t>(significand >> 32), static_cast<uint32_t>(significand)};
    for (int i = 0; i < windowWords + 2; ++i) product[i] = 0;
    for (int i = 1; i >= 0; --i) {
        uint64_t carry = 0;
        for (int j = windowWords - 1; j >= 0; --j) {
            const uint64_t t =
                product[i + j + 1] + static_cast<uint64_t>(factor[i]) * kTwoOverPiLimbs[firstWord + j] + carry;
            product[i + j + 1] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i] = static_cast<uint32_t>(carry);
    }
}

struct HalfPiReduction {
    int quadrant;       // the integer nearest to x / (pi/2), modulo 4
    BigFloat fraction;  // x / (pi/2) minus that integer, in [-1/2, 1/2]
};

// For |x| >= 1/2. `windowWords` words of 2/pi take part: the fraction is within
// 2^(86 - 32 windowWords) of the exact one (absolutely), since the bits of 2/pi left
// out weigh less than 2^(53 - (32 windowWords - 33)).
HalfPiReduction reduceByHalfPi(double x, int windowWords, int n);

}  // namespace exactmath
