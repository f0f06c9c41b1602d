// RankOrderFilter: every result byte is the minimum, the maximum or a middle rank of
// that byte over the source pixel's 3x3 neighbourhood, clipped to the picture.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/picture_access.h"
#include "frame/progress.h"
#include "sievework/sieve_rows.h"

enum RankMethod : int32_t { kRankMinimum = 0, kRankMaximum = 1, kRankMiddle = 2 };

// ---- window routines: each writes bytes 0 to 2 of one result pixel from a window
// given by its top-left source pixel, at most 3 rows by 3 columns.

void windowMinimum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                   uint32_t sourceStride, uint8_t* result);
void windowMaximum(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                   uint32_t sourceStride, uint8_t* result);
void windowMinimum3x3(const uint8_t* topLeft, uint32_t bytesPerPixel, uint32_t sourceStride, uint8_t* result);
void windowMaximum3x3(const uint8_t* topLeft, uint32_t bytesPerPixel, uint32_t sourceStride, uint8_t* result);
// Byte by byte, the value at zero-based position k of the window's values sorted ascending.
void windowRankPick(const uint8_t* topLeft, int32_t rows, int32_t columns, int32_t k, uint32_t bytesPerPixel,
                    uint32_t sourceStride, uint8_t* result);
void sortBytesAscending(int32_t count, uint8_t* bytes);
// The minimum, maximum or middle rank of consecutive result pixels with full windows, the
// first window's top-left source pixel at `topLeft`, computed with SSE2 across the run's bytes.
void windowMinimumRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                          uint8_t* result);
void windowMaximumRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                          uint8_t* result);
void windowMiddleRunSse2(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                         uint8_t* result);

// The middle rank of n values: the upper middle for 4 and 6, and for 9 the sixth
// smallest rather than the median.
constexpr int32_t middleRankPosition(int32_t count) {
    return (count + 1) / 2;
}

// ---- the walk all five passes share

typedef void (*BorderWindowRoutine)(const uint8_t* topLeft, int32_t rows, int32_t columns, uint32_t bytesPerPixel,
                                    uint32_t sourceStride, uint8_t* result);
typedef void (*FullWindowRoutine)(const uint8_t* topLeft, uint32_t bytesPerPixel, uint32_t sourceStride,
                                  uint8_t* result);
typedef void (*FullWindowRunRoutine)(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel,
                                     uint32_t sourceStride, uint8_t* result);

// What a pass computes: windows of 4 or 6 pixels on the border, of 9 inside, these
// either pixel by pixel or, when there is a run routine, all of an interior row at once.
struct RankRoutines {
    BorderWindowRoutine border;
    FullWindowRoutine interior;
    FullWindowRunRoutine interiorRun;
};

// Each rank as a reference and in its faster form; the passes run one of them.
extern const RankRoutines kRankMinimumReference;
extern const RankRoutines kRankMinimumSse2;
extern const RankRoutines kRankMaximumReference;
extern const RankRoutines kRankMaximumSse2;
extern const RankRoutines kRankMiddleReference;
extern const RankRoutines kRankMiddleSse2;

// Filters every result pixel once, picking its window by its position, blends it under
// the mask when there is one, and reports (y, height) after interior rows y that are
// multiples of 20.
void rankWalk(const PassRows& rows, const MaskRows* mask, const RankRoutines& routines, const Progress& progress);

// ---- passes

void rankMinimumPass(const PassRows& rows, const Progress& progress);
void rankMaximumPass(const PassRows& rows, const Progress& progress);
void rankMiddlePass(const PassRows& rows, const Progress& progress);
// The masked passes map the described mask themselves and unlock it before they
// return; a mask that cannot be mapped leaves the result unwritten.
void rankExtremeMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                           const PictureDescription& maskDescription, bool minimum);
void rankMiddleMaskedPass(const PassRows& rows, const Progress& progress, HostHandle mask,
                          const PictureDescription& maskDescription);

HostHandle rankOrderFilterHandler(HostHandle p, int32_t method, HostHandle mask, HostHandle progress);
