// SurfaceWave's direction of a pixel: atan2(dx, dy) in degrees from 0 to 360, truncated
// to a whole degree, exactly as the reference computes it, and a cheaper form that gives
// the same whole degree.
#pragma once

#include <cstdint>

#include "exactmath/exact_math.h"
#include "swirlwork/distortion.h"

// atan2(dx, dy), not atan2(dy, dx): the displacement runs with x and y exchanged.
inline int32_t exactWaveDirection(double dx, double dy) {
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
inline int32_t tabledWaveDirection(const double* arcTangents, double dx, double dy) {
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
