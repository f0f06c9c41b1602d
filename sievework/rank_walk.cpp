#include "frame/mask_blend.h"
#include "sievework/rank_order.h"

namespace {

struct Walk {
    const PassRows& rows;
    const MaskRows* mask;
    const RankRoutines& routines;
};

// The mask blend follows each pixel at once, from the source pixel at the same place.
void blendUnderMask(const Walk& walk, int32_t x, int32_t y) {
    if (!walk.mask) return;
    blendMaskedPixel(maskPixel(*walk.mask, x, y), sourcePixel(walk.rows, x, y), resultPixel(walk.rows, x, y));
}

// Result pixel (x, y) from the clipped window whose top-left source pixel is (left, top).
void borderPixel(const Walk& walk, int32_t x, int32_t y, int32_t left, int32_t top, int32_t windowRows,
                 int32_t windowColumns) {
    const PassRows& rows = walk.rows;
    walk.routines.border(sourcePixel(rows, left, top), windowRows, windowColumns, rows.bytesPerPixel,
                         rows.sourceStride, resultPixel(rows, x, y));
    blendUnderMask(walk, x, y);
}

void interiorPixel(const Walk& walk, int32_t x, int32_t y) {
    const PassRows& rows = walk.rows;
    walk.routines.interior(sourcePixel(rows, x - 1, y - 1), rows.bytesPerPixel, rows.sourceStride,
                           resultPixel(rows, x, y));
    blendUnderMask(walk, x, y);
}

// The first or the last row: windows of two rows, the first of them `top`.
void edgeRow(const Walk& walk, int32_t y, int32_t top) {
    const int32_t last = walk.rows.width - 1;
    borderPixel(walk, 0, y, 0, top, 2, 2);
    for (int32_t x = 1; x < last; ++x) borderPixel(walk, x, y, x - 1, top, 2, 3);
    borderPixel(walk, last, y, last - 1, top, 2, 2);
}

// Pixels 1 to w - 2 of row y in one run; the blend then follows pixel by pixel, to the
// same bytes as right after each one, since windows read only the source.
void interiorRun(const Walk& walk, int32_t y) {
    const PassRows& rows = walk.rows;
    const int32_t last = rows.width - 1;
    walk.routines.interiorRun(sourcePixel(rows, 0, y - 1), last - 1, rows.bytesPerPixel, rows.sourceStride,
                              resultPixel(rows, 1, y));
    for (int32_t x = 1; x < last; ++x) blendUnderMask(walk, x, y);
}

void interiorRow(const Walk& walk, int32_t y) {
    const int32_t last = walk.rows.width - 1;
    borderPixel(walk, 0, y, 0, y - 1, 3, 2);
    if (walk.routines.interiorRun) {
        interiorRun(walk, y);
    } else {
        for (int32_t x = 1; x < last; ++x) interiorPixel(walk, x, y);
    }
    borderPixel(walk, last, y, last - 1, y - 1, 3, 2);
}

}  // namespace

void rankWalk(const PassRows& rows, const MaskRows* mask, const RankRoutines& routines, const Progress& progress) {
    const Walk walk{rows, mask, routines};
    const int32_t last = rows.height - 1;
    edgeRow(walk, 0, 0);
    for (int32_t y = 1; y < last; ++y) {
        interiorRow(walk, y);
        reportAtCadence(progress, y, 20, y, rows.height);
    }
    edgeRow(walk, last, last - 1);
}
