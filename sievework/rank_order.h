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

// Faster than windowRankPick, by the networks of the vector runs: the same bytes.
void windowMiddleByNetworks(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                            uint32_t sourceStride, uint8_t* result);

// ---- row runs: one rank of `pixels` consecutive result pixels whose windows have the
// same rows and three columns, the first window's top-left source pixel at `topLeft`.

typedef void (*RankRun)(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                        uint8_t* result);

// Windows of three rows, as inside the picture, or of two, as on its first and last rows.
constexpr int32_t kFullRows = 3;
constexpr int32_t kEdgeRows = 2;

// Window by window.
template <RankMethod method, int32_t rows>
void rankRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                      uint8_t* result);

// Sixteen bytes of the run at a time with SSE2, each column of the windows ranked once.
template <RankMethod method, int32_t rows>
void rankRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result);

// Thirty-two bytes at a time with AVX2.
template <RankMethod method, int32_t rows>
void rankRunAvx2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                 uint8_t* result);

// A run form's instances for every method and window height, in the file that defines it.
#define INSTANTIATE_RANK_RUNS(form)                                                                     \
    template void form<kRankMinimum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*); \
    template void form<kRankMinimum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*); \
    template void form<kRankMaximum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*); \
    template void form<kRankMaximum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*); \
    template void form<kRankMiddle, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);  \
    template void form<kRankMiddle, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);

// The forms of each of a method's routines: the border's windows of four or six pixels
// with two columns, and the runs of the first and last rows and of the interior rows.
struct RankForms {
    PassForms<WindowRoutine> border;
    PassForms<RankRun> edgeRun;
    PassForms<RankRun> interiorRun;
};

extern const RankForms kRankMinimumForms;
extern const RankForms kRankMaximumForms;
extern const RankForms kRankMiddleForms;

// ---- the walk every rank shares

// What a walk computes: the first and last pixel of each row as clipped windows of
// four or six pixels, and the pixels between them in one run of windows of two rows
// (the first and last rows) or three.
struct RankRoutines {
    WindowRoutine border;
    RankRun edgeRun;
    RankRun interiorRun;
};

// Filters every result pixel once, picking its window by its position, blends it under
// the mask when the rows have one, and reports (y, height) after interior rows y that
// are multiples of 20.
void rankWalk(const PassRows& rows, const RankRoutines& routines, const Progress& progress);

// The walk of one method with the form of its run chosen for this build.
void rankPass(RankMethod method, const PassRows& rows, const Progress& progress);

HostHandle rankOrderFilterHandler(HostHandle p, int32_t method, HostHandle mask, HostHandle progress);
