#include "frame/mask_blend.h"
#include "frame/row_workers.h"
#include "sievework/rank_order.h"

namespace {

// The mask blend of pixels first to last of row y, from the source pixels at the same
// places. It follows the filtering of those pixels, to the same bytes as right after
// each one, since windows read only the source.
void blendUnderMask(const PassRows& rows, int32_t y, int32_t first, int32_t last) {
    if (!hasMask(rows)) return;
    for (int32_t x = first; x <= last; ++x) {
        blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), resultPixel(rows, x, y));
    }
}

// Result pixel (x, y) from the clipped window whose top-left source pixel is (left, top).
void borderPixel(const PassRows& rows, const RankRoutines& routines, int32_t x, int32_t y, int32_t left, int32_t top,
                 int32_t windowRows, int32_t windowColumns) {
    routines.border(sourcePixel(rows, left, top), windowRows, windowColumns, rows.source.bytesPerPixel,
                    rows.source.stride, resultPixel(rows, x, y));
    blendUnderMask(rows, y, x, x);
}

// Row y from windows whose rows start at `top`: its first and last pixel on their own,
// the pixels between them in one run.
void filterRow(const PassRows& rows, const RankRoutines& routines, int32_t y, int32_t top, int32_t windowRows) {
    const int32_t last = rows.width - 1;
    const RankRun run = windowRows == kEdgeRows ? routines.edgeRun : routines.interiorRun;
    borderPixel(rows, routines, 0, y, 0, top, windowRows, 2);
    run(sourcePixel(rows, 0, top), last - 1, rows.source.bytesPerPixel, rows.source.stride, resultPixel(rows, 1, y));
    blendUnderMask(rows, y, 1, last - 1);
    borderPixel(rows, routines, last, y, last - 1, top, windowRows, 2);
}

}  // namespace

namespace {

struct RankWalk {
    const PassRows* rows;
    const RankRoutines* routines;
};

void rankBand(const void* pass, int32_t, int32_t first, int32_t end) {
    const RankWalk& walk = *static_cast<const RankWalk*>(pass);
    const int32_t last = walk.rows->height - 1;
    for (int32_t y = first; y < end; ++y) {
        if (y == 0) {
            filterRow(*walk.rows, *walk.routines, 0, 0, kEdgeRows);
        } else if (y == last) {
            filterRow(*walk.rows, *walk.routines, last, last - 1, kEdgeRows);
        } else {
            filterRow(*walk.rows, *walk.routines, y, y - 1, kFullRows);
        }
    }
}

}  // namespace

void rankWalk(const PassRows& rows, const RankRoutines& routines, const Progress& progress) {
    const RankWalk walk{&rows, &routines};
    RowReports reports = reportsEvery(progress, 20, rows.height);
    reports.firstRow = 1;
    reports.endRow = rows.height - 1;
    runRowBands(&walk, rankBand, rows.height, rowWorkerCount(rows), reports);
}
