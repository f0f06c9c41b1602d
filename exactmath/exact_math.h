#pragma once

// Correctly rounded elementary functions: each returns the double nearest to the exact
// value (ties cannot occur) for every finite argument, and the C library's results for
// infinities and NaN. Only IEEE double arithmetic on SSE2 and integer work, so every
// build and every host gives the same bits.
//
// Each function tries a first phase in double and double-double arithmetic whose error
// bound is written down next to it; when the result may lie too close to the midpoint
// between two doubles for that bound to decide the rounding, a slow phase in multi-word
// binary floating point (big_float.h) decides it, raising its own precision as needed.

double exactSin(double x);
double exactCos(double x);
// Both at once, at less than the cost of two calls.
struct SinCos {
    double sine;
    double cosine;
};
SinCos exactSinCos(double x);
double exactAtan2(double y, double x);
double exactExp(double x);
double exactLog(double x);

// u - trunc(u), the fractional part with u's sign: exact for every finite u, and equal in
// value to fmod(u, 1).
double exactFractionalPart(double u);
