// Twirl and SurfaceWave: two geometric distortions of 32-bit pictures that share
// one handler road and differ in their pass.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/progress.h"

// A distortion pass: fills the result from the source, blending under the mask when one
// is given (it locks and unlocks the mask itself) and reporting (y, height) after every
// 20th row.
typedef void (*DistortionPass)(const uint8_t* source, uint8_t* result, int32_t width, int32_t height,
                               uint32_t sourceStride, uint32_t resultStride, const Progress& progress,
                               double parameter, HostHandle mask);

// Locks a 32-bit source, creates and locks a 32-bit result, runs the pass and finishes.
HostHandle runDistortion(HostHandle src, double parameter, HostHandle mask, HostHandle progressObject,
                         DistortionPass pass);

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

TwirlGeometry twirlGeometry(int32_t width, int32_t height, double angleDegrees);

// Bilinear sample of one channel at fractional offsets (fu, fv) from p00, truncated.
uint8_t twirlSample(uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11, double fu, double fv);

// Computes result row y; maskRow is null without a mask.
void twirlRow(const TwirlGeometry& geometry, const uint8_t* source, uint32_t sourceStride, int32_t width,
              int32_t height, int32_t y, uint8_t* resultRow, const uint8_t* maskRow, uint32_t maskBytesPerPixel);

void twirlPass(const uint8_t* source, uint8_t* result, int32_t width, int32_t height, uint32_t sourceStride,
               uint32_t resultStride, const Progress& progress, double angleDegrees, HostHandle mask);

HostHandle twirlHandler(HostHandle src, double angle, HostHandle mask, HostHandle progress);

// ---- SurfaceWave

// Above this many waves the phase r * K of the farthest pixel leaves the 32-bit range.
constexpr double kMaximumWaves = 5965232.0;

struct SurfaceWaveGeometry {
    double centreX, centreY;
    double halfDiagonal;
    double phasePerPixel;  // degrees of wave phase per pixel of distance from the centre
    double amplitude;      // pixels
    double sine[360];      // at whole degrees
    double cosine[360];
};

void surfaceWaveGeometry(int32_t width, int32_t height, double waves, SurfaceWaveGeometry* geometry);

void surfaceWaveRow(const SurfaceWaveGeometry& geometry, const uint8_t* source, uint32_t sourceStride,
                    int32_t width, int32_t height, int32_t y, uint8_t* resultRow, const uint8_t* maskRow,
                    uint32_t maskBytesPerPixel);

void surfaceWavePass(const uint8_t* source, uint8_t* result, int32_t width, int32_t height, uint32_t sourceStride,
                     uint32_t resultStride, const Progress& progress, double waves, HostHandle mask);

HostHandle surfaceWaveHandler(HostHandle src, double waves, HostHandle mask, HostHandle progress);
