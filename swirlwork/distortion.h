// Twirl and SurfaceWave: two geometric distortions of 32-bit pictures that share
// one handler road and differ in their pass.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_choice.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

constexpr double kPi = 3.141592653589793;

// ---- Twirl

// Everything about the turn that is fixed for one call.
struct TwirlGeometry {
    double turnAtCentre;  // radians
    double centreX, centreY;
    double scaleX, scaleY;  // make the inscribed ellipse a circle
    double radius, radiusSquared;
};

inline double twirlTurnAtCentre(double angleDegrees) {
    return (angleDegrees * kPi) / 180.0;
}

// Bilinear sample of one channel at fractional offsets (fu, fv) from p00, truncated.
uint8_t twirlSample(uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11, double fu, double fv);

HostHandle twirlHandler(HostHandle src, double angle, HostHandle mask, HostHandle progress);

// ---- SurfaceWave

// Above this many waves the phase r * K of the farthest pixel leaves the 32-bit range.
constexpr double kMaximumWaves = 5965232.0;

// Steps of the faster row's table of arc tangents, from 0 to 1.
constexpr int32_t kArcTangentSteps = 128;

struct SurfaceWaveGeometry {
    double centreX, centreY;
    double halfDiagonal;
    double phasePerPixel;  // degrees of wave phase per pixel of distance from the centre
    double amplitude;      // pixels
    double sine[360];      // at whole degrees
    double cosine[360];
    double arcTangents[kArcTangentSteps + 1];  // atan(j / kArcTangentSteps), correctly rounded
};

HostHandle surfaceWaveHandler(HostHandle src, double waves, HostHandle mask, HostHandle progress);

// ---- the road both share

// Everything about one call's distortion that is fixed before its first row.
union DistortionGeometry {
    TwirlGeometry twirl;
    SurfaceWaveGeometry surfaceWave;
};

// A distortion: its geometry from the picture's size and the method's parameter, and
// its row kernel, which writes result row y from the source and blends it under the
// rows' mask when they have one. A kernel may write another row in place of row y, as
// long as one call for every y writes every row once.
using DistortionRow = void (*)(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
struct Distortion {
    void (*geometry)(int32_t width, int32_t height, double parameter, DistortionGeometry* geometry);
    DistortionRow row;
};

// Twirl's geometry and its row forms: the reference, and ones on SSE2 and AVX2 lanes,
// to the same bytes, which write row height - y with row y when that lies below it and
// nothing in its own call.
void setUpTwirl(int32_t width, int32_t height, double angle, DistortionGeometry* geometry);
void twirlRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
void twirlRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
void twirlRowAvx2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
extern const PassForms<DistortionRow> kTwirlRows;

// Twirl with the row form chosen for this call.
Distortion twirlDistortion();

// SurfaceWave's geometry and its row forms: the reference, and one that finds each
// pixel's whole degree of direction from its neighbour's or the table of arc tangents
// wherever they decide it, and its pair before reading it, to the same bytes.
void setUpSurfaceWave(int32_t width, int32_t height, double waves, DistortionGeometry* geometry);
void surfaceWaveRow(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
void surfaceWaveRowFast(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
// The same with the pairs found two and four pixels at a time.
void surfaceWaveRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
void surfaceWaveRowAvx2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y);
extern const PassForms<DistortionRow> kSurfaceWaveRows;

// SurfaceWave with the row form chosen for this call.
Distortion surfaceWaveDistortion();

// Runs the row kernel on every row, reporting (y, height) after every 20th.
void distortionPass(const Distortion& distortion, const DistortionGeometry& geometry, const PassRows& rows,
                    const Progress& progress);

// Locks a 32-bit source, creates and locks a 32-bit result, opens the mask and, unless
// it is unsuitable or unmappable, runs the pass, then releases the mask, the source and
// the result in that order.
HostHandle runDistortion(HostHandle src, double parameter, HostHandle mask, HostHandle progressObject,
                         const Distortion& distortion);
