// SurfaceWave's direction of a pixel: atan2(dx, dy) in degrees from 0 to 360, truncated
// to a whole degree, exactly as the reference computes it, and two cheaper ways to the
// same whole degree: from a table of arc tangents, and a test that keeps a known one.
#pragma once

#include <cstdint>

#include "exactmath/exact_math.h"
#include "swirlwork/distortion.h"

// atan2(dx, dy), not atan2(dy, dx): the displacement runs with x and y exchanged.
static inline int32_t exactWaveDirection(double dx, double dy) {
    double direction = (exactAtan2(dx, dy) / kPi) * 180.0;
    if (direction < 0) direction += 360.0;
    return static_cast<int32_t>(direction) % 360;
}

// The cheaper form works out the angle, in degrees, to within 1.1e-11 of the exact angle
// of (dx, dy), and the reference's angle lies within 1.3e-13 of the exact one. So where
// the cheaper angle is more than this margin from every whole degree, both truncate to
// the same degree; nearer, and at the centre, the reference's expression decides.
//
// The bound, for s = min(|dx|, |dy|) and l = max(|dx|, |dy|) > 0, both exact:
//   t = s / l rounded, at most 2^-53 t off: 1.2e-16 radians of atan t.
//   j = round(t N), t_j = j / N exact, t - t_j exact (Sterbenz), |t - t_j| <= 1 / 256;
//   atan t = atan t_j + atan u, u = (t - t_j) / (1 + t t_j), exactly.
//   u from three roundings: relative 3.4e-16 of |u| <= 2^-8, under 1.4e-18.
//   atan u = u - u^3/3 within u^5/5 <= 2^-40 / 5 = 1.82e-13 (an alternating series);
//   the polynomial's roundings under 1e-18.
//   atan t_j correctly rounded, 5.6e-17; its sum with the polynomial, 5.6e-17.
//   So atan t within 1.825e-13 radians; times 180 / kPi rounded, the product rounded
//   too (2.6e-16 relative of at most 45 degrees): within 1.047e-11 degrees; 90 minus it, then 180 or 360 minus it or
//   180 plus it, two roundings of at most half an ulp of 360: 3.6e-14.
// The reference: atan2 correctly rounded, the division by kPi (itself 3.9e-17 relative
// from pi) and the product with 180 each rounded: under 4.9e-16 relative of at most 180
// degrees, 8.8e-14; the sum with 360, half an ulp of 360, 2.9e-14.
constexpr double kWaveDirectionMargin = 1e-9;

// From the geometry's arc tangents at steps of 1 / kArcTangentSteps.
static inline int32_t tabledWaveDirection(const double* arcTangents, double dx, double dy) {
    const double a = dx < 0 ? -dx : dx;
    const double b = dy < 0 ? -dy : dy;
    const bool steep = a > b;
    const double longer = steep ? a : b;
    if (longer == 0) return exactWaveDirection(dx, dy);
    const double t = (steep ? b : a) / longer;
    const int32_t j = static_cast<int32_t>(t * kArcTangentSteps + 0.5);
    const double tj = j / static_cast<double>(kArcTangentSteps);
    const double u = (t - tj) / (1 + t * tj);
    const double arcTangent = arcTangents[j] + (u - u * u * u / 3.0);
    const double degrees = arcTangent * (180.0 / kPi);
    // The angle from the dy axis towards |dx|, 0 to 90, then its quadrant.
    const double fromAxis = steep ? 90.0 - degrees : degrees;
    double direction;
    if (dy >= 0) {
        direction = dx >= 0 ? fromAxis : 360.0 - fromAxis;
    } else {
        direction = dx >= 0 ? 180.0 - fromAxis : 180.0 + fromAxis;
    }
    const int32_t whole = static_cast<int32_t>(direction);
    const double fraction = direction - whole;
    if (fraction < kWaveDirectionMargin || fraction > 1 - kWaveDirectionMargin) return exactWaveDirection(dx, dy);
    return whole;
}

// Whether (dx, dy), at `distance` from the centre, lies between the rays of `degree` and
// degree + 1 (sine and cosine from the geometry's tables), so far inside that the
// reference truncates its direction to `degree` too.
//
// With (dx, dy) = r (sin a, cos a), dx cos k - dy sin k = r sin(a - k); positive past the
// ray of k, negative before it. dx and dy are exact; the bound of the rest:
//   the tables hold sine and cosine of fl(fl(k kPi) / 180), within 1.7e-15 radians of k
//   degrees, each rounded: 2^-54 (|dx| + |dy|) <= 0.8e-16 r;
//   both products and the difference rounded: 2^-53 (r + r + 2r) <= 4.5e-16 r;
//   the threshold: distance within 2.8e-16 of r relative, the product rounded once.
// So a difference beyond the threshold puts a more than 2^-30 (1 - 4e-16) - 5.3e-16 -
// 1.7e-15 radians, over 5.3e-8 degrees, from the ray of k degrees, where the reference
// is within 1.2e-13 degrees of a. The centre (r = 0) and the axes always fail the test.
constexpr double kSameDegreeMargin = 0x1p-30;

static inline bool sameWholeDegree(const double* sine, const double* cosine, int32_t degree, double dx, double dy,
                                   double distance) {
    const int32_t next = degree == 359 ? 0 : degree + 1;
    const double threshold = kSameDegreeMargin * distance;
    return dx * cosine[degree] - dy * sine[degree] > threshold && dx * cosine[next] - dy * sine[next] < -threshold;
}
