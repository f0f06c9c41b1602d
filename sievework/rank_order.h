// RankOrderFilter: every result byte is the minimum, the maximum or a middle rank of
// that byte over the source pixel's 3x3 neighbourhood, clipped to the picture.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_choice.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

enum RankMethod : int32_t { kRankMinimum = 0, kRankMaximum = 1, kRankMiddle = 2 };

// ---- window routines: each writes bytes 0 to 2 of one result pixel from a window
// given by its top-left source pixel, at most 3 rows by 3 columns.

typedef void (*WindowRoutine)(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                              uint32_t sourceStride, uint8_t* result);

void windowMinimum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                   uint8_t* result);
void windowMaximum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                   uint8_t* result);
void windowMiddle(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel, uint32_t sourceStride,
                  uint8_t* result);
// Byte by byte, the value at zero-based position k of the window's values sorted ascending.
void windowRankPick(const uint8_t* topLeft, int32_t rows, int32_t columns, int32_t k, uint32_t bytesPerPixel,
                    uint32_t sourceStride, uint8_t* result);
void sortBytesAscending(int32_t count, uint8_t* bytes);

// The middle rank of n values: the upper middle for 4 and 6, and for 9 the sixth
// smallest rather than the median.
constexpr int32_t middleRankPosition(int32_t count) {
    return (count + 1) / 2;
}

constexpr WindowRoutine windowOf(RankMethod method) {
    return method == kRankMinimum ? windowMinimum : method == kRankMaximum ? windowMaximum : windowMiddle;
}

// ---- row runs: one rank of `pixels` consecutive result pixels with full 3x3 windows,
// the first window's top-left source pixel at `topLeft`.

typedef void (*RankRun)(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result);

// Window by window.
template <RankMethod method>
void rankRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                      uint8_t* result);

// Sixteen bytes of the run at a time with SSE2, each column of the windows ranked once.
template <RankMethod method>
void rankRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result);

// Thirty-two bytes at a time with AVX2.
template <RankMethod method>
void rankRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result);

extern const PassForms<RankRun> kRankMinimumRuns;
extern const PassForms<RankRun> kRankMaximumRuns;
extern const PassForms<RankRun> kRankMiddleRuns;

// ---- the walk every rank shares

// What a walk computes: clipped windows of 4 or 6 pixels on the border, and the
// interior of each row in one run.
struct RankRoutines {
    WindowRoutine border;
    RankRun interiorRun;
};

// Filters every result pixel once, picking its window by its position, blends it under
// the mask when the rows have one, and reports (y, height) after interior rows y that
// are multiples of 20.
void rankWalk(const PassRows& rows, const RankRoutines& routines, const Progress& progress);

// The walk of one method with the form of its run chosen for this build.
void rankPass(RankMethod method, const PassRows& rows, const Progress& progress);

HostHandle rankOrderFilterHandler(HostHandle p, int32_t method, HostHandle mask, HostHandle progress);
