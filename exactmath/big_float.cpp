#include "exactmath/big_float.h"

namespace exactmath {
namespace {

// Room for a result of n words, one guard word and a carry.
constexpr int kWorkLimbs = 2 * kMaxLimbs + 2;

// Shifts the words left until the top bit of word 0 is set, lowering the exponent to
// match, and keeps the first n words; zero stays zero.
BigFloat normalized(const uint32_t* words, int count, bool negative, int32_t exponent, int n) {
    int first = 0;
    while (first < count && words[first] == 0) ++first;
    BigFloat r = bigZero();
    if (first == count) return r;
    int shift = 0;
    while (!(words[first] & (0x80000000u >> shift))) ++shift;
    r.negative = negative;
    r.exponent = exponent - 32 * first - shift;
    for (int i = 0; i < n; ++i) {
        const int source = first + i;
        const uint32_t high = source < count ? words[source] : 0;
        const uint32_t low = source + 1 < count ? words[source + 1] : 0;
        r.limb[i] = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
    }
    return r;
}

// a's first n words shifted right by `bits` into n + 1 words (the last one a guard word).
void shiftedRight(const BigFloat& a, int64_t bits, int n, uint32_t* out) {
    const int64_t wordShift = bits / 32;
    const int bitShift = static_cast<int>(bits % 32);
    for (int i = 0; i <= n; ++i) {
        const int64_t source = i - wordShift;
        const uint32_t high = source >= 0 && source < n ? a.limb[source] : 0;
        const uint32_t low = source - 1 >= 0 && source - 1 < n ? a.limb[source - 1] : 0;
        out[i] = bitShift == 0 ? high : (high >> bitShift) | (low << (32 - bitShift));
    }
}

bool magnitudeBelow(const BigFloat& a, const BigFloat& b, int n) {
    if (bigIsZero(a)) return !bigIsZero(b);
    if (bigIsZero(b)) return false;
    if (a.exponent != b.exponent) return a.exponent < b.exponent;
    for (int i = 0; i < n; ++i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
    }
    return false;
}

// |a| + |b| or |a| - |b| (|a| >= |b|), with a's sign.
BigFloat combineMagnitudes(const BigFloat& a, const BigFloat& b, bool subtract, int n) {
    if (bigIsZero(b)) return a;
    uint32_t aligned[kMaxLimbs + 1];
    shiftedRight(b, static_cast<int64_t>(a.exponent) - b.exponent, n, aligned);
    uint32_t sum[kMaxLimbs + 2];
    int64_t carry = 0;
    for (int i = n; i >= 0; --i) {
        const int64_t left = i < n ? a.limb[i] : 0;
        const int64_t t = subtract ? left - aligned[i] + carry : left + aligned[i] + carry;
        sum[i + 1] = static_cast<uint32_t>(t);
        carry = t < 0 ? -1 : t >> 32;
    }
    sum[0] = static_cast<uint32_t>(carry);
    return normalized(sum, n + 2, a.negative, a.exponent + 32, n);
}

}  // namespace

BigFloat bigZero() {
    BigFloat r;
    r.negative = false;
    r.exponent = 0;
    for (uint32_t& word : r.limb) word = 0;
    return r;
}

BigFloat bigFromDouble(double d) {
    const uint64_t bits = bitsOf(d);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int32_t exponent = biased - 1075 + 64;
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
    } else {
        exponent = -1074 + 64;
    }
    const uint32_t words[2] = {static_cast<uint32_t>(mantissa >> 32), static_cast<uint32_t>(mantissa)};
    return normalized(words, 2, (bits >> 63) != 0, exponent, kMaxLimbs);
}

BigFloat bigFromDoubleDouble(DoubleDouble v, int n) {
    return bigAdd(bigFromDouble(v.hi), bigFromDouble(v.lo), n);
}

BigFloat bigFromWords(const uint32_t* words, int count, bool negative, int32_t exponent, int n) {
    return normalized(words, count, negative, exponent, n);
}

BigFloat bigAdd(const BigFloat& a, const BigFloat& b, int n) {
    const bool subtract = a.negative != b.negative;
    if (magnitudeBelow(a, b, n)) return combineMagnitudes(b, a, subtract, n);
    return combineMagnitudes(a, b, subtract, n);
}

BigFloat bigSubtract(const BigFloat& a, const BigFloat& b, int n) {
    return bigAdd(a, bigNegate(b), n);
}

BigFloat bigMultiply(const BigFloat& a, const BigFloat& b, int n) {
    if (bigIsZero(a) || bigIsZero(b)) return bigZero();
    // Word k of the product has weight 2^(-32(k+1)); rows run from the least significant
    // word of a so that each row's last carry lands in a word no row has written yet.
    uint32_t product[kWorkLimbs] = {};
    for (int i = n - 1; i >= 0; --i) {
        uint64_t carry = 0;
        for (int j = n - 1; j >= 0; --j) {
            const uint64_t t = product[i + j + 1] + static_cast<uint64_t>(a.limb[i]) * b.limb[j] + carry;
            product[i + j + 1] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i] = static_cast<uint32_t>(carry);
    }
    return normalized(product, 2 * n, a.negative != b.negative, a.exponent + b.exponent, n);
}

BigFloat bigMultiplySmall(const BigFloat& a, uint32_t factor, int n) {
    uint32_t product[kMaxLimbs + 1];
    uint64_t carry = 0;
    for (int i = n - 1; i >= 0; --i) {
        const uint64_t t = static_cast<uint64_t>(a.limb[i]) * factor + carry;
        product[i + 1] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    product[0] = static_cast<uint32_t>(carry);
    return normalized(product, n + 1, a.negative, a.exponent + 32, n);
}

BigFloat bigDivideSmall(const BigFloat& a, uint32_t divisor, int n) {
    uint32_t quotient[kMaxLimbs + 1];
    uint64_t remainder = 0;
    for (int i = 0; i <= n; ++i) {
        const uint64_t current = (remainder << 32) | (i < n ? a.limb[i] : 0);
        quotient[i] = static_cast<uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    return normalized(quotient, n + 1, a.negative, a.exponent, n);
}

double bigApproximate(const BigFloat& a) {
    if (bigIsZero(a)) return 0;
    const uint64_t top = (static_cast<uint64_t>(a.limb[0]) << 32) | a.limb[1];
    double value = fromInteger53(top >> 11) * powerOfTwo(a.exponent / 2 - 53);
    value *= powerOfTwo(a.exponent - a.exponent / 2);
    return a.negative ? -value : value;
}

namespace {

// Bit `position` of a's mantissa, counted from the least significant bit of word n - 1.
uint32_t mantissaBit(const BigFloat& a, int n, int position) {
    return (a.limb[n - 1 - position / 32] >> (position % 32)) & 1;
}

bool bitsAllEqual(const BigFloat& a, int n, int from, int to, uint32_t bit) {
    for (int position = from; position < to; ++position) {
        if (mantissaBit(a, n, position) != bit) return false;
    }
    return true;
}

double withSign(bool negative, double magnitude) {
    return negative ? -magnitude : magnitude;
}

}  // namespace

bool bigRoundsSurely(const BigFloat& a, int n, int lossBits, double& result) {
    if (bigIsZero(a)) {
        result = 0;
        return true;
    }
    const int totalBits = 32 * n;
    // a lies in [2^(e-1), 2^e); a normal double keeps 53 bits there, a subnormal fewer.
    const int32_t e = a.exponent;
    if (e > 1024) {
        result = withSign(a.negative, powerOfTwo(1023) * 2);
        return true;
    }
    const int kept = e - 1 >= -1022 ? 53 : e + 1074;
    if (kept < 0) {  // below 2^-1076, far from 2^-1075, the midpoint between 0 and 2^-1074
        result = withSign(a.negative, 0);
        return true;
    }
    // The exact value is within 2^lossBits units of a's last bit; the rounding is decided
    // when the bits between the round bit and that error show it cannot reach the midpoint.
    const int roundPosition = totalBits - kept - 1;
    const uint32_t roundBit = mantissaBit(a, n, roundPosition);
    if (bitsAllEqual(a, n, lossBits + 1, roundPosition, roundBit ? 0 : 1)) return false;

    uint64_t mantissa = 0;
    for (int position = totalBits - 1; position > roundPosition; --position) {
        mantissa = (mantissa << 1) | mantissaBit(a, n, position);
    }
    mantissa += roundBit;
    // mantissa * 2^(e - kept) is a double already; the scaling in two steps stays exact.
    const int scale = e - kept;
    double magnitude = fromInteger53(mantissa);
    if (scale < -1000) {
        magnitude = magnitude * powerOfTwo(scale + 600) * powerOfTwo(-600);
    } else {
        magnitude = magnitude * powerOfTwo(scale);
    }
    result = withSign(a.negative, magnitude);
    return true;
}

}  // namespace exactmath
