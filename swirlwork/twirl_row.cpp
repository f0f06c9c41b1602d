/*
 * Turns the pixels inside the ellipse that touches the picture's edges, by an angle that falls
 * from turnAtCentre to zero at the rim. setUpTwirl fills the geometry first; twirlRow then works
 * each row from it alone, mixing four source pixels through twirlSample and blending by the mask
 * if there is one. kTwirlRows sets this reference row beside the vector forms, and twirlDistortion
 * pairs the chosen one with the set-up.
 */
#include <cmath>
#include <cstring>

#include "exactmath/exact_math.h"
#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"

namespace {

constexpr uint32_t kPixelBytes = 4;

// Neighbours beyond the picture's edge read as this all-zero pixel.
const uint8_t kOutsidePixel[kPixelBytes] = {0, 0, 0, 0};

const uint8_t* sourcePixelOrOutside(const PassRows& rows, int32_t x, int32_t y) {
    if (x < 0 || x >= rows.width || y < 0 || y >= rows.height) return kOutsidePixel;
    return sourcePixel(rows, x, y);
}

TwirlGeometry twirlGeometry(int32_t width, int32_t height, double angleDegrees) {
    TwirlGeometry geometry;
    geometry.turnAtCentre = twirlTurnAtCentre(angleDegrees);
    geometry.centreX = width * 0.5;
    geometry.centreY = height * 0.5;
    // Only the shorter axis is stretched, which makes the ellipse a circle: 200 by 100 gives
    // scaleX 1, scaleY 2 and radius 100, so the top edge's dy of -50 becomes -100.
    geometry.scaleX = height > width ? geometry.centreY / geometry.centreX : 1.0;
    geometry.scaleY = width > height ? geometry.centreX / geometry.centreY : 1.0;
    geometry.radius = geometry.centreX > geometry.centreY ? geometry.centreX : geometry.centreY;
    geometry.radiusSquared = geometry.radius * geometry.radius;
    return geometry;
}

}  // namespace

void setUpTwirl(int32_t width, int32_t height, double angleDegrees, DistortionGeometry* geometry) {
    geometry->twirl = twirlGeometry(width, height, angleDegrees);
}

uint8_t twirlSample(uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11, double fu, double fv) {
    // The cast below truncates: 10 and 13 at fu 0.5 and fv 0 give 11.5, stored as 11. The vector
    // forms repeat this order of operations, so a change here must be made there too.
    const double value = (p00 * (1 - fu) + p10 * fu) * (1 - fv) + (p01 * (1 - fu) + p11 * fu) * fv;
    return static_cast<uint8_t>(value);
}

void twirlRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const TwirlGeometry& g = geometry.twirl;
    const double dy = (y - g.centreY) * g.scaleY;
    const double dySquared = dy * dy;

    for (int32_t x = 0; x < rows.width; ++x) {
        const uint8_t* here = sourcePixel(rows, x, y);
        uint8_t* out = resultPixel(rows, x, y);
        const double dx = (x - g.centreX) * g.scaleX;
        const double distanceSquared = dx * dx + dySquared;
        // A pixel exactly on the rim is copied, and the mask plays no part in a copy.
        if (!(distanceSquared < g.radiusSquared)) {
            std::memcpy(out, here, kPixelBytes);
            continue;
        }

        const double t = 1 - std::sqrt(distanceSquared) / g.radius;
        // Half-way to the rim t is 0.5, so the turn is a quarter of the centre's.
        const double turn = (g.turnAtCentre * t) * t;
        const SinCos rotation = exactSinCos(turn);
        const double c = rotation.cosine;
        const double s = rotation.sine;
        // A rotation keeps the distance below the radius, so u and v stay within about
        // one pixel of the picture and truncate to ints safely.
        const double u = (c * dx - s * dy) / g.scaleX + g.centreX;
        const double v = (s * dx + c * dy) / g.scaleY + g.centreY;
        const int32_t iu = static_cast<int32_t>(u);
        const int32_t iv = static_cast<int32_t>(v);
        const double fu = exactFractionalPart(u);
        const double fv = exactFractionalPart(v);

        // At iu = width - 1 the right-hand neighbours count as zeros, so the sample darkens as fu
        // grows.
        const uint8_t* p00 = sourcePixelOrOutside(rows, iu, iv);
        const uint8_t* p10 = sourcePixelOrOutside(rows, iu + 1, iv);
        const uint8_t* p01 = sourcePixelOrOutside(rows, iu, iv + 1);
        const uint8_t* p11 = sourcePixelOrOutside(rows, iu + 1, iv + 1);
        for (uint32_t k = 0; k < kPixelBytes; ++k) out[k] = twirlSample(p00[k], p10[k], p01[k], p11[k], fu, fv);

        if (hasMask(rows)) blendMaskedPixel(maskPixel(rows, x, y), here, out);
    }
}

const PassForms<DistortionRow> kTwirlRows = {twirlRow, nullptr, SSE2_FORM(twirlRowSse2), AVX2_FORM(twirlRowAvx2)};

Distortion twirlDistortion() {
    return Distortion{setUpTwirl, chooseForm(kTwirlRows)};
}
