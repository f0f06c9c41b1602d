#include <algorithm>
#include <cstring>

#include "dropwork/water_drops.h"

namespace {

// The most columns one row's boxes cover: the widest footprint row and a box's half on
// each side of it.
constexpr int32_t kMostHalf = blurHalf(kBiggestLargestDropSize - 1);
constexpr int32_t kMostBoxColumns = kBiggestLargestDropSize - 1 + 4 * kMostHalf;

// Columns `first` to `last` of one row, both inclusive.
struct ColumnSpan {
    int32_t first;
    int32_t last;
};

// The footprint's columns in row dy, as picture columns. It is symmetric about the centre
// and shrinks as |dx| grows, so it is found from its widest possible reach inwards.
ColumnSpan footprintColumns(const Drop& drop, const BlurFootprint& footprint, int32_t dy, int32_t width) {
    int32_t reach = std::max(-footprint.first, footprint.last);
    while (reach >= 0 && !insideBlurFootprint(footprint, reach, dy)) --reach;
    return {std::max(drop.x + std::max(-reach, footprint.first), 0),
            std::min(drop.x + std::min(reach, footprint.last), width - 1)};
}

using ChannelSums = int32_t[3];

// Division of a box's sum by its pixel count as a multiplication, because a division
// would hold every pixel of a row up behind the one before it, whose average goes into
// the next box's sum. A sum of at most 81 bytes lies below 2^15, and ceil(2^24 / count)
// times count exceeds 2^24 by less than count <= 81 < 2^(24 - 15): for every such sum
// the product shifted down by 24 is the quotient rounded down, exactly.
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

inline int32_t boxAverage(int32_t sum, uint32_t reciprocal) {
    return static_cast<int32_t>((static_cast<uint64_t>(sum) * reciprocal) >> kReciprocalShift);
}

// Averages the pixels `span` of row y in order, each over its box as it stands then.
// The sums of the boxes' columns over the box's rows are taken once; each average
// written is added into its column's sum, and the window of column sums slides right.
void blurFootprintRow(const PassRows& rows, int32_t y, ColumnSpan span, int32_t half) {
    const int32_t top = std::max(y - half, 0);
    const int32_t bottom = std::min(y + half, rows.height - 1);
    const int32_t boxRows = bottom - top + 1;
    const int32_t firstColumn = std::max(span.first - half, 0);
    const int32_t lastColumn = std::min(span.last + half, rows.width - 1);
    const uint32_t step = rows.result.bytesPerPixel;

    const int32_t columnCount = lastColumn - firstColumn + 1;
    ChannelSums columns[kMostBoxColumns];
    std::memset(columns, 0, sizeof(ChannelSums) * static_cast<size_t>(columnCount));
    for (int32_t row = top; row <= bottom; ++row) {
        const uint8_t* pixel = pixelOf(rows.result, firstColumn, row);
        for (int32_t column = 0; column < columnCount; ++column, pixel += step) {
            for (int channel = 0; channel < 3; ++channel) columns[column][channel] += pixel[channel];
        }
    }
    ChannelSums window = {0, 0, 0};
    for (int32_t column = firstColumn; column <= std::min(span.first + half, lastColumn); ++column) {
        for (int channel = 0; channel < 3; ++channel) window[channel] += columns[column - firstColumn][channel];
    }

    uint8_t* pixel = resultPixel(rows, span.first, y);
    for (int32_t x = span.first; x <= span.last; ++x, pixel += step) {
        const int32_t boxColumns = std::min(x + half, rows.width - 1) - std::max(x - half, 0) + 1;
        const uint32_t reciprocal = kBoxReciprocals.ofCount[boxRows * boxColumns];
        int32_t* column = columns[x - firstColumn];
        for (int channel = 0; channel < 3; ++channel) {
            const int32_t average = boxAverage(window[channel], reciprocal);
            const int32_t change = average - pixel[channel];
            pixel[channel] = static_cast<uint8_t>(average);
            column[channel] += change;
            window[channel] += change;
        }
        if (x == span.last) break;
        if (x - half >= 0) {
            for (int channel = 0; channel < 3; ++channel) window[channel] -= columns[x - half - firstColumn][channel];
        }
        if (x + 1 + half <= lastColumn) {
            for (int channel = 0; channel < 3; ++channel) window[channel] += columns[x + 1 + half - firstColumn][channel];
        }
    }
}

}  // namespace

void blurDropFromColumnSums(const Drop& drop, const PassRows& rows) {
    const BlurFootprint footprint = blurFootprint(drop);
    const int32_t firstRow = std::max(drop.y + footprint.first, 0);
    const int32_t lastRow = std::min(drop.y + footprint.last, rows.height - 1);
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const ColumnSpan span = footprintColumns(drop, footprint, y - drop.y, rows.width);
        if (span.first <= span.last) blurFootprintRow(rows, y, span, footprint.half);
    }
}

const PassForms<DropBlur> kDropBlurs = {blurDrop, blurDropFromColumnSums, nullptr, nullptr};
