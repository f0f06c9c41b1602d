#include "exactmath/half_pi_reduction.h"

namespace exactmath {

HalfPiReduction reduceByHalfPi(double x, int windowWords, int n) {
    const uint64_t bits = bitsOf(x);
    const int e = exponentOf(bits);
    const int firstWord = firstWindowWord(e);
    const int productWords = windowWords + 2;
    uint32_t product[kMaxLimbs + 12];
    multiplyByTwoOverPi(significandOf(bits), firstWord, windowWords, product);

    // The product's last `fractionBits` bits lie below the binary point of x * (2/pi).
    const int fractionBits = 32 * (firstWord + windowWords) - e;
    const int totalBits = 32 * productWords;
    auto bitAt = [&](int position) -> uint32_t {
        if (position >= totalBits) return 0;
        return (product[productWords - 1 - position / 32] >> (position % 32)) & 1;
    };
    const bool roundsUp = bitAt(fractionBits - 1) != 0;
    HalfPiReduction r;
    r.quadrant = static_cast<int>((bitAt(fractionBits + 1) << 1 | bitAt(fractionBits)) + (roundsUp ? 1 : 0)) & 3;

    // The fraction's bits, moved to the top of the words; above one half it is taken as
    // fraction - 1, whose magnitude is the complement of the bits (2^-totalBits aside).
    const int shift = totalBits - fractionBits;
    uint32_t fraction[kMaxLimbs + 12];
    const int wordShift = shift / 32;
    const int bitShift = shift % 32;
    for (int i = 0; i < productWords; ++i) {
        const int source = i + wordShift;
        const uint32_t high = source < productWords ? product[source] : 0;
        const uint32_t low = source + 1 < productWords ? product[source + 1] : 0;
        const uint32_t word = bitShift == 0 ? high : (high << bitShift) | (low >> (32 - bitShift));
        fraction[i] = roundsUp ? ~word : word;
    }
    const bool negative = (bits >> 63) != 0;
    r.fraction = bigFromWords(fraction, productWords, roundsUp != negative, 0, n);
    if (negative) r.quadrant = (4 - r.quadrant) & 3;
    return r;
}

}  // namespace exactmath
