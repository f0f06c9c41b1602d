// Prints exactmath/tables.inc: the constants and tables of the exact functions, each
// double the nearest to its value (or a stated number of leading bits of it), from GNU
// MPFR at 4096 bits. A test compares this program's output with the committed file.
#include <mpfr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr mpfr_prec_t kWorkBits = 4096;
constexpr int kLogFirstIndex = 181;
constexpr int kLogLastIndex = 362;
constexpr int kSinCosTableSizeValue = 202;
constexpr int kLogHalvingIndexValue = 106;
constexpr int kAtanQuickTableSizeValue = 257;

struct Real {
    mpfr_t v;
    Real() { mpfr_init2(v, kWorkBits); }
    ~Real() { mpfr_clear(v); }
};

// The double nearest to v, with only its leading `bits` significant bits when bits < 53.
double roundTo(const mpfr_t v, int bits) {
    mpfr_t r;
    mpfr_init2(r, bits);
    mpfr_set(r, v, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return d;
}

// v as hi + lo: hi the nearest double, lo the nearest double to the rest.
void splitDouble(const mpfr_t v, double& hi, double& lo) {
    Real rest;
    hi = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(rest.v, v, hi, MPFR_RNDN);
    lo = mpfr_get_d(rest.v, MPFR_RNDN);
}

void printPair(const char* name, const mpfr_t v) {
    double hi, lo;
    splitDouble(v, hi, lo);
    std::printf("constexpr DoubleDouble %s = {%a, %a};\n", name, hi, lo);
}

// The first `count` 32-bit limbs of v's binary fraction after scaling by 2^-exponent.
void printLimbs(const char* name, const mpfr_t v, long exponent, int count) {
    Real scaled;
    mpfr_mul_2si(scaled.v, v, 32L * count - exponent, MPFR_RNDN);
    mpz_t bits;
    mpz_init(bits);
    mpfr_get_z(bits, scaled.v, MPFR_RNDZ);
    std::printf("constexpr uint32_t %s[%d] = {", name, count);
    for (int i = 0; i < count; ++i) {
        mpz_t limb;
        mpz_init(limb);
        mpz_tdiv_q_2exp(limb, bits, 32UL * (count - 1 - i));
        const unsigned long value = mpz_get_ui(limb) & 0xFFFFFFFFUL;
        mpz_clear(limb);
        std::printf("%s0x%08lXu", i % 6 == 0 ? "\n    " : " ", value);
        if (i + 1 < count) std::printf(",");
    }
    std::printf("};\n");
    mpz_clear(bits);
}

void printCodyWaiteParts(const mpfr_t halfPi) {
    Real rest;
    mpfr_set(rest.v, halfPi, MPFR_RNDN);
    for (int part = 1; part <= 4; ++part) {
        const double d = roundTo(rest.v, part < 4 ? 33 : 53);
        std::printf("constexpr double kHalfPiPart%d = %a;\n", part, d);
        mpfr_sub_d(rest.v, rest.v, d, MPFR_RNDN);
    }
}

void printExpTable() {
    std::printf("constexpr DoubleDouble kExp2Table[256] = {\n");
    Real v;
    for (int j = 0; j < 256; ++j) {
        mpfr_set_si(v.v, j, MPFR_RNDN);
        mpfr_div_ui(v.v, v.v, 256, MPFR_RNDN);
        mpfr_exp2(v.v, v.v, MPFR_RNDN);
        double hi, lo;
        splitDouble(v.v, hi, lo);
        std::printf("    {%a, %a},\n", hi, lo);
    }
    std::printf("};\n");
}

// For m in [j/256, (j+1)/256): a multiplier c near 1/m and -log(c). Around 1, c is 1,
// so that the reduced argument m - 1 is exact and small results keep their precision.
void printLogTable() {
    std::printf("constexpr LogTableEntry kLogTable[kLogTableSize] = {\n");
    Real c, v;
    for (int j = kLogFirstIndex; j <= kLogLastIndex; ++j) {
        const double multiplier = (j == 255 || j == 256) ? 1.0 : 512.0 / (2 * j + 1);
        mpfr_set_d(c.v, multiplier, MPFR_RNDN);
        mpfr_log(v.v, c.v, MPFR_RNDN);
        mpfr_neg(v.v, v.v, MPFR_RNDN);
        double hi, lo;
        splitDouble(v.v, hi, lo);
        std::printf("    {%a, {%a, %a}},\n", multiplier, hi, lo);
    }
    std::printf("};\n");
}

// end * multiplier - 1, rounded.
double endReduction(double end, double multiplier) {
    Real r;
    mpfr_set_d(r.v, end, MPFR_RNDN);
    mpfr_mul_d(r.v, r.v, multiplier, MPFR_RNDN);
    mpfr_sub_ui(r.v, r.v, 1, MPFR_RNDN);
    return mpfr_get_d(r.v, MPFR_RNDN);
}

// For m in [1 + j/256, 1 + (j+1)/256) with head h = 1 + j/256: a multiplier c of 9
// significant bits near 1/m, h c - 1 (exact), and -log(c), less ln2 from
// kLogHalvingIndex on, as a multiple of 2^-42 and the rest. Fails unless every
// |m c - 1| stays within 2^-8, and within every nonzero -log(c), as the quick form needs.
void printLogShortTable(const mpfr_t ln2) {
    std::printf("constexpr LogShortEntry kLogShortTable[256] = {\n");
    Real v, rest;
    for (int j = 0; j < 256; ++j) {
        const double head = 1 + j / 256.0;
        double multiplier = 1;
        if (j == 255) {
            multiplier = 0.5;
        } else if (j > 0) {
            mpfr_set_d(v.v, head + 0.5 / 256, MPFR_RNDN);
            mpfr_ui_div(v.v, 1, v.v, MPFR_RNDN);
            multiplier = roundTo(v.v, 9);
        }
        const double low = endReduction(head, multiplier);
        const double high = endReduction(head + 1 / 256.0, multiplier);
        mpfr_set_d(v.v, multiplier, MPFR_RNDN);
        mpfr_log(v.v, v.v, MPFR_RNDN);
        mpfr_neg(v.v, v.v, MPFR_RNDN);
        if (j >= kLogHalvingIndexValue) mpfr_sub(v.v, v.v, ln2, MPFR_RNDN);
        mpfr_mul_2si(rest.v, v.v, 42, MPFR_RNDN);
        mpfr_rint(rest.v, rest.v, MPFR_RNDN);
        mpfr_div_2si(rest.v, rest.v, 42, MPFR_RNDN);
        const double hi = mpfr_get_d(rest.v, MPFR_RNDN);
        mpfr_sub(rest.v, v.v, rest.v, MPFR_RNDN);
        const double lo = mpfr_get_d(rest.v, MPFR_RNDN);
        const bool reductionSmall = __builtin_fabs(low) <= 0x1p-8 && __builtin_fabs(high) <= 0x1p-8;
        const bool logLeads =
            hi == 0 || __builtin_fabs(hi) >= __builtin_fmax(__builtin_fabs(low), __builtin_fabs(high));
        if (!reductionSmall || !logLeads) {
            std::fprintf(stderr, "log table entry %d does not fit\n", j);
            std::exit(1);
        }
        std::printf("    {%a, %a, {%a, %a}},\n", multiplier, head * multiplier - 1, hi, lo);
    }
    std::printf("};\n");
}

// sin(j/256) and cos(j/256), each as a head of 27 significant bits and the nearest
// double to the rest, so that a head times a number of 26 bits is exact.
void printSinCosTable() {
    std::printf("constexpr SinCosEntry kSinCosTable[kSinCosTableSize] = {\n");
    Real a, s, c, rest;
    for (int j = 0; j < kSinCosTableSizeValue; ++j) {
        mpfr_set_si(a.v, j, MPFR_RNDN);
        mpfr_div_ui(a.v, a.v, 256, MPFR_RNDN);
        mpfr_sin_cos(s.v, c.v, a.v, MPFR_RNDN);
        double head[2], tail[2];
        const mpfr_ptr values[2] = {s.v, c.v};
        for (int k = 0; k < 2; ++k) {
            head[k] = roundTo(values[k], 27);
            mpfr_sub_d(rest.v, values[k], head[k], MPFR_RNDN);
            tail[k] = mpfr_get_d(rest.v, MPFR_RNDN);
        }
        std::printf("    {{%a, %a}, {%a, %a}},\n", head[0], head[1], tail[0], tail[1]);
    }
    std::printf("};\n");
}

void printAtanTable() {
    std::printf("constexpr DoubleDouble kAtanTable[129] = {\n");
    Real v;
    for (int j = 0; j <= 128; ++j) {
        mpfr_set_si(v.v, j, MPFR_RNDN);
        mpfr_div_ui(v.v, v.v, 128, MPFR_RNDN);
        mpfr_atan(v.v, v.v, MPFR_RNDN);
        double hi, lo;
        splitDouble(v.v, hi, lo);
        std::printf("    {%a, %a},\n", hi, lo);
    }
    std::printf("};\n");
}

// atan2's quick form. For b = j/256, j from 0 to 256: atan(b) as hi + lo, and the Taylor
// coefficients of atan(b + D/256) in D, s_k = c_k / 256^k with
// c_k = Im((-1)^(k-1) / (k (b - i)^k)) those of atan(b + d) in d (the k-th derivative of
// atan is Im((-1)^(k-1) (k-1)! / (u - i)^k)); s_1 as a head of 26 significant bits and
// the nearest double to the rest, s_2 to s_7 the nearest doubles.
void printAtanQuickTable() {
    std::printf("constexpr AtanQuickEntry kAtanQuickTable[kAtanQuickTableSize] = {\n");
    Real b, value, re, im, powerRe, powerIm, t, rest;
    for (int j = 0; j < kAtanQuickTableSizeValue; ++j) {
        mpfr_set_si(b.v, j, MPFR_RNDN);
        mpfr_div_ui(b.v, b.v, 256, MPFR_RNDN);
        mpfr_atan(value.v, b.v, MPFR_RNDN);
        double atanHi, atanLo;
        splitDouble(value.v, atanHi, atanLo);
        // 1 / (b - i) = (b + i) / (1 + b^2)
        mpfr_sqr(t.v, b.v, MPFR_RNDN);
        mpfr_add_ui(t.v, t.v, 1, MPFR_RNDN);
        mpfr_div(re.v, b.v, t.v, MPFR_RNDN);
        mpfr_ui_div(im.v, 1, t.v, MPFR_RNDN);
        mpfr_set(powerRe.v, re.v, MPFR_RNDN);
        mpfr_set(powerIm.v, im.v, MPFR_RNDN);
        double coefficients[8];
        for (int k = 1; k <= 7; ++k) {
            mpfr_div_si(value.v, powerIm.v, (k % 2 == 1) ? k : -k, MPFR_RNDN);
            mpfr_div_2si(value.v, value.v, 8 * k, MPFR_RNDN);
            coefficients[k] = mpfr_get_d(value.v, MPFR_RNDN);
            if (k == 1) {
                coefficients[0] = roundTo(value.v, 26);
                mpfr_sub_d(rest.v, value.v, coefficients[0], MPFR_RNDN);
                coefficients[1] = mpfr_get_d(rest.v, MPFR_RNDN);
            }
            // power *= 1 / (b - i)
            mpfr_mul(t.v, powerRe.v, re.v, MPFR_RNDN);
            mpfr_fms(t.v, powerIm.v, im.v, t.v, MPFR_RNDN);
            mpfr_neg(t.v, t.v, MPFR_RNDN);
            mpfr_mul(value.v, powerRe.v, im.v, MPFR_RNDN);
            mpfr_fma(powerIm.v, powerIm.v, re.v, value.v, MPFR_RNDN);
            mpfr_set(powerRe.v, t.v, MPFR_RNDN);
        }
        std::printf("    {{%a, %a}, %a, %a, {%a, %a, %a, %a, %a, %a}},\n", atanHi, atanLo, coefficients[0],
                    coefficients[1], coefficients[2], coefficients[3], coefficients[4], coefficients[5],
                    coefficients[6], coefficients[7]);
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    Real pi, halfPi, twoOverPi, ln2, v;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    mpfr_div_2ui(halfPi.v, pi.v, 1, MPFR_RNDN);
    mpfr_ui_div(twoOverPi.v, 2, pi.v, MPFR_RNDN);
    mpfr_const_log2(ln2.v, MPFR_RNDN);

    std::printf("// Generated by exactmath/tools/make_tables.cpp from GNU MPFR; do not edit.\n\n");
    printPair("kPi", pi.v);
    printPair("kHalfPi", halfPi.v);
    mpfr_mul_ui(v.v, pi.v, 3, MPFR_RNDN);
    mpfr_div_2ui(v.v, v.v, 2, MPFR_RNDN);
    std::printf("constexpr double kThreeQuarterPi = %a;\n", roundTo(v.v, 53));
    std::printf("constexpr double kTwoOverPi = %a;\n", roundTo(twoOverPi.v, 53));
    printCodyWaiteParts(halfPi.v);

    mpfr_div_2ui(v.v, ln2.v, 8, MPFR_RNDN);
    const double ln2Over256Hi = roundTo(v.v, 34);
    std::printf("constexpr double kLn2Over256Hi = %a;\n", ln2Over256Hi);
    mpfr_sub_d(v.v, v.v, ln2Over256Hi, MPFR_RNDN);
    std::printf("constexpr double kLn2Over256Lo = %a;\n", roundTo(v.v, 53));
    mpfr_ui_div(v.v, 256, ln2.v, MPFR_RNDN);
    std::printf("constexpr double k256OverLn2 = %a;\n", roundTo(v.v, 53));
    const double ln2Hi = roundTo(ln2.v, 42);
    std::printf("constexpr double kLn2Hi = %a;\n", ln2Hi);
    mpfr_sub_d(v.v, ln2.v, ln2Hi, MPFR_RNDN);
    std::printf("constexpr double kLn2Lo = %a;\n\n", roundTo(v.v, 53));

    printLimbs("kTwoOverPiLimbs", twoOverPi.v, 0, 64);
    printLimbs("kHalfPiLimbs", halfPi.v, 1, 32);
    printLimbs("kLn2Limbs", ln2.v, 0, 32);
    std::printf("\n");
    printExpTable();
    printLogTable();
    printLogShortTable(ln2.v);
    printSinCosTable();
    printAtanTable();
    printAtanQuickTable();
    return 0;
}
