#include "dropwork/blur_rows.h"

namespace {

using namespace blur_rows;

// Sums of bytes 0 to 2 over some pixels, in named fields rather than an array, so that
// the compiler keeps a box's sums in registers.
struct ChannelSums {
    int32_t blue;
    int32_t green;
    int32_t red;
};

void zeroSums(ChannelSums& sums) {
    sums = {0, 0, 0};
}

// The sums of one column's pixels from row top to row bottom.
void takeColumnSums(ChannelSums& sums, const PassRows& rows, int32_t x, int32_t top, int32_t bottom) {
    zeroSums(sums);
    const uint8_t* pixel = resultPixel(rows, x, top);
    for (int32_t row = top; row <= bottom; ++row, pixel += rows.result.stride) {
        sums.blue += pixel[0];
        sums.green += pixel[1];
        sums.red += pixel[2];
    }
}

void addSums(ChannelSums& sums, const ChannelSums& more) {
    sums.blue += more.blue;
    sums.green += more.green;
    sums.red += more.red;
}

void subtractSums(ChannelSums& sums, const ChannelSums& less) {
    sums.blue -= less.blue;
    sums.green -= less.green;
    sums.red -= less.red;
}

// One 32-by-32-bit multiplication, also in a 32-bit build: sums are never negative.
int32_t boxAverage(int32_t sum, uint32_t reciprocal) {
    return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(sum)) * reciprocal) >> kReciprocalShift);
}

// Writes the average of one byte and adds its change to the box's sum and its column's.
void writeAverage(uint8_t& value, int32_t& boxSum, int32_t& columnSum, uint32_t reciprocal) {
    const int32_t average = boxAverage(boxSum, reciprocal);
    const int32_t change = average - value;
    value = static_cast<uint8_t>(average);
    boxSum += change;
    columnSum += change;
}

void writeAverages(uint8_t* pixel, ChannelSums& box, ChannelSums& column, uint32_t reciprocal) {
    writeAverage(pixel[0], box.blue, column.blue, reciprocal);
    writeAverage(pixel[1], box.green, column.green, reciprocal);
    writeAverage(pixel[2], box.red, column.red, reciprocal);
}

}  // namespace

void blurDropFromColumnSums(const Drop& drop, const PassRows& rows) {
    blurDropByRows<ChannelSums>(drop, rows);
}

// A 64-bit build keeps the plain form's three sums in registers and runs it as fast as
// the SSE2 form or faster; a 32-bit build has too few registers for them and runs the
// SSE2 form.
#if defined(__i386__)
constexpr DropBlur kBlurSse2Form = SSE2_FORM(blurDropFromColumnSumsSse2);
#else
constexpr DropBlur kBlurSse2Form = nullptr;
#endif

const PassForms<DropBlur> kDropBlurs = {blurDrop, blurDropFromColumnSums, kBlurSse2Form, nullptr};
