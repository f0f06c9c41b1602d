#include <algorithm>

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

// Sums of bytes 0 to 2 over some pixels.
struct ChannelSums {
    int32_t blue;
    int32_t green;
    int32_t red;
};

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

// One 32-by-32-bit multiplication, also in a 32-bit build: sums are never negative.
inline int32_t boxAverage(int32_t sum, uint32_t reciprocal) {
    return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(sum)) * reciprocal) >> kReciprocalShift);
}

// The sums of one column's pixels from row top to row bottom.
ChannelSums columnSums(const PassRows& rows, int32_t x, int32_t top, int32_t bottom) {
    ChannelSums sums{0, 0, 0};
    const uint8_t* pixel = resultPixel(rows, x, top);
    for (int32_t row = top; row <= bottom; ++row, pixel += rows.result.stride) {
        sums.blue += pixel[0];
        sums.green += pixel[1];
        sums.red += pixel[2];
    }
    return sums;
}

// Writes the average of one byte and adds its change to the box's sum and its column's.
inline void writeAverage(uint8_t& value, int32_t& boxSum, int32_t& columnSum, uint32_t reciprocal) {
    const int32_t average = boxAverage(boxSum, reciprocal);
    const int32_t change = average - value;
    value = static_cast<uint8_t>(average);
    boxSum += change;
    columnSum += change;
}

// Averages the pixels `span` of row y in order, each over its box as it stands then.
// The sums of the boxes' columns over the box's rows are taken once; each average
// written is added into its column's sum, and the box's sum slides right column by
// column. The sums are kept in locals, not in an array, so that the compiler keeps
// them in registers.
void blurFootprintRow(const PassRows& rows, int32_t y, ColumnSpan span, int32_t half) {
    const int32_t top = std::max(y - half, 0);
    const int32_t bottom = std::min(y + half, rows.height - 1);
    const int32_t boxRows = bottom - top + 1;
    const int32_t firstColumn = std::max(span.first - half, 0);
    const int32_t lastColumn = std::min(span.last + half, rows.width - 1);

    ChannelSums columns[kMostBoxColumns];
    for (int32_t x = firstColumn; x <= lastColumn; ++x) columns[x - firstColumn] = columnSums(rows, x, top, bottom);
    int32_t blue = 0, green = 0, red = 0;
    for (int32_t x = firstColumn; x <= std::min(span.first + half, lastColumn); ++x) {
        const ChannelSums& column = columns[x - firstColumn];
        blue += column.blue;
        green += column.green;
        red += column.red;
    }

    uint8_t* pixel = resultPixel(rows, span.first, y);
    for (int32_t x = span.first; x <= span.last; ++x, pixel += rows.result.bytesPerPixel) {
        const int32_t boxColumns = std::min(x + half, rows.width - 1) - std::max(x - half, 0) + 1;
        const uint32_t reciprocal = kBoxReciprocals.ofCount[boxRows * boxColumns];
        ChannelSums& column = columns[x - firstColumn];
        writeAverage(pixel[0], blue, column.blue, reciprocal);
        writeAverage(pixel[1], green, column.green, reciprocal);
        writeAverage(pixel[2], red, column.red, reciprocal);
        if (x == span.last) break;
        if (x - half >= 0) {
            const ChannelSums& leaving = columns[x - half - firstColumn];
            blue -= leaving.blue;
            green -= leaving.green;
            red -= leaving.red;
        }
        if (x + 1 + half <= lastColumn) {
            const ChannelSums& entering = columns[x + 1 + half - firstColumn];
            blue += entering.blue;
            green += entering.green;
            red += entering.red;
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
