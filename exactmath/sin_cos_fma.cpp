/*
 * Instantiates the quick sine and cosine templates with arithmetic built on fused multiply-adds,
 * one entry point for each result wanted.
 */
#include "exactmath/sin_cos_fma.h"

#include "exactmath/sin_cos_quick.h"

namespace {

struct FusedArithmetic {
    static double multiplyAdd(double a, double b, double c) { return __builtin_fma(a, b, c); }
    static exactmath::DoubleDouble exactProduct(double a, double b) {
        const double p = a * b;
        // The fused step rounds only once, so it returns a b - p, the rounding error of p, exactly
        // unless that underflows.
        return {p, __builtin_fma(a, b, -p)};
    }
    static exactmath::DoubleDouble productWithHead(double head, double z) { return exactProduct(head, z); }
};

}  // namespace

double exactSinFused(double x) {
    return exactmath::quick::sinOrCos<FusedArithmetic>(x, false);
}

double exactCosFused(double x) {
    return exactmath::quick::sinOrCos<FusedArithmetic>(x, true);
}

SinCos exactSinCosFused(double x) {
    return exactmath::quick::sinCos<FusedArithmetic>(x);
}

bool exactmath::sinCosQuickPhaseFused(double x, bool cosine, BoundedValue& quick) {
    return quick::phase<FusedArithmetic>(x, cosine, quick);
}
