// The rows of a drop's blur with the sums of the boxes' columns kept, shared by the
// blur's faster forms. A form gives its record of the three channel sums and, taking
// that record, zeroSums, takeColumnSums, addSums, subtractSums and writeAverages.
#pragma once

#include <algorithm>

#include "dropwork/water_drops.h"

namespace blur_rows {

constexpr int32_t kMostHalf = blurHalf(kBiggestLargestDropSize - 1);

// The most columns one row's boxes cover: the widest footprint row and a box's half on
// each side of it.
constexpr int32_t kMostBoxColumns = kBiggestLargestDropSize - 1 + 4 * kMostHalf;

// Division of a box's sum by its pixel count as a multiplication, because a division
// would hold every pixel of a row up behind the one before it, whose average goes into
// the next box's sum. A sum of at most 81 bytes lies below 2^15, and ceil(2^24 / count)
// times count exceeds 2^24 by less than count <= 81 < 2^(24 - 15): for every such sum
// the product shifted down by 24 is the quotient rounded down, exactly. The high 32 bits
// of the sum shifted up by 8 times the reciprocal are that quotient.
constexpr int32_t kMostBoxPixels = (2 * kMostHalf + 1) * (2 * kMostHalf + 1);
constexpr int kReciprocalShift = 24;

struct Reciprocals {
    uint32_t ofCount[kMostBoxPixels + 1];
};

constexpr Reciprocals boxReciprocals() {
    Reciprocals reciprocals{};
    for (uint32_t count = 1; count <= kMostBoxPixels; ++count) {
        reciprocals.ofCount[count] = ((1u << kReciprocalShift) + count - 1) / count;
    }
    return reciprocals;
}

constexpr Reciprocals kBoxReciprocals = boxReciprocals();

// Columns `first` to `last` of one row, both inclusive.
struct ColumnSpan {
    int32_t first;
    int32_t last;
};

// The footprint's columns in row dy, as picture columns. It is symmetric about the centre
// and shrinks as |dx| grows, so it is found from its widest possible reach inwards.
inline ColumnSpan footprintColumns(const Drop& drop, const BlurFootprint& footprint, int32_t dy, int32_t width) {
    int32_t reach = std::max(-footprint.first, footprint.last);
    while (reach >= 0 && !insideBlurFootprint(footprint, reach, dy)) --reach;
    return {std::max(drop.x + std::max(-reach, footprint.first), 0),
            std::min(drop.x + std::min(reach, footprint.last), width - 1)};
}

// Averages the pixels `span` of row y in order, each over its box as it stands then.
// The sums of the boxes' columns over the box's rows are taken once; each average
// written is added into its column's sum, and the box's sum slides right column by
// column.
template <typename Sums>
void blurFootprintRow(const PassRows& rows, int32_t y, ColumnSpan span, int32_t half) {
    const int32_t top = std::max(y - half, 0);
    const int32_t bottom = std::min(y + half, rows.height - 1);
    const int32_t boxRows = bottom - top + 1;
    const int32_t firstColumn = std::max(span.first - half, 0);
    const int32_t lastColumn = std::min(span.last + half, rows.width - 1);

    Sums columns[kMostBoxColumns];
    for (int32_t x = firstColumn; x <= lastColumn; ++x) takeColumnSums(columns[x - firstColumn], rows, x, top, bottom);
    Sums box;
    zeroSums(box);
    for (int32_t x = firstColumn; x <= std::min(span.first + half, lastColumn); ++x) {
        addSums(box, columns[x - firstColumn]);
    }

    uint8_t* pixel = resultPixel(rows, span.first, y);
    for (int32_t x = span.first; x <= span.last; ++x, pixel += rows.result.bytesPerPixel) {
        const int32_t boxColumns = std::min(x + half, rows.width - 1) - std::max(x - half, 0) + 1;
        writeAverages(pixel, box, columns[x - firstColumn], kBoxReciprocals.ofCount[boxRows * boxColumns]);
        if (x == span.last) break;
        if (x - half >= 0) subtractSums(box, columns[x - half - firstColumn]);
        if (x + 1 + half <= lastColumn) addSums(box, columns[x + 1 + half - firstColumn]);
    }
}

template <typename Sums>
void blurDropByRows(const Drop& drop, const PassRows& rows) {
    const BlurFootprint footprint = blurFootprint(drop);
    const int32_t firstRow = std::max(drop.y + footprint.first, 0);
    const int32_t lastRow = std::min(drop.y + footprint.last, rows.height - 1);
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const ColumnSpan span = footprintColumns(drop, footprint, y - drop.y, rows.width);
        if (span.first <= span.last) blurFootprintRow<Sums>(rows, y, span, footprint.half);
    }
}

}  // namespace blur_rows
