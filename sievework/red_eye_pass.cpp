#include <cstring>

#include "frame/row_workers.h"
#include "sievework/red_eye.h"

const PassForms<RedEyeRow> kRedEyeRows = {redEyeRowReference, redEyeRowTables, SSE2_FORM(redEyeRowSse2),
                                          AVX2_FORM(redEyeRowAvx2)};

RedEyeTables redEyeTables() {
    RedEyeTables tables;
    for (int32_t byte = 0; byte < 256; ++byte) {
        tables.weightedRed[byte] = static_cast<uint8_t>(redEyeWeightedRed(byte));
        tables.weightedBlue[byte] = static_cast<uint8_t>(redEyeWeightedBlue(byte));
    }
    for (int32_t sum = 0; sum < 256 + kLargestWeightedBlue; ++sum) tables.correctedRed[sum] = redEyeCorrectedRed(sum);
    return tables;
}

void redEyeRowReference(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables&) {
    forEachPixel(rows, y, [threshold](const uint8_t* mask, const uint8_t* source, uint8_t* result) {
        correctRedEye(mask, source, result, threshold);
    });
}

namespace {

// Replaces the red of a result pixel of these colours where it dominates.
inline void correctDominantRed(const RedEyeTables& tables, uint8_t blue, uint8_t green, uint8_t red, int32_t threshold,
                               uint8_t* result) {
    const int32_t weightedBlue = tables.weightedBlue[blue];
    if (redEyeRedDominates(tables.weightedRed[red], green, weightedBlue, threshold)) {
        result[2] = tables.correctedRed[green + weightedBlue];
    }
}

// Eight bytes at a time: the C runtime of some systems copies short blocks slowly.
void copyRow(const uint8_t* source, uint8_t* result, size_t bytes) {
    size_t copied = 0;
    for (; copied + 8 <= bytes; copied += 8) std::memcpy(result + copied, source + copied, 8);
    for (; copied < bytes; ++copied) result[copied] = source[copied];
}

// The reds of a copied 24-bit row, corrected in place. Its loop is the whole function,
// which starts on a cache line, so that the loop's speed does not hang on where other
// code puts it: placed at random it took from 0.9 to 1.2 ns a pixel.
template <uint32_t kMaskStep>
__attribute__((noinline, aligned(64))) void correctThreeByteReds(const uint8_t* mask, uint8_t* result,
                                                                 const uint8_t* end, int32_t threshold,
                                                                 const RedEyeTables& tables) {
    for (; result != end; result += 3, mask += kMaskStep) {
        if (mask[2] == 0) correctDominantRed(tables, result[0], result[1], result[2], threshold, result);
    }
}

// A 24-bit row is copied whole first and its reds corrected in place, read back from
// the result: with a constant mask step the loop keeps its few pointers in registers
// in a 32-bit build too.
template <uint32_t kMaskStep>
void correctThreeByteRow(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold,
                         const RedEyeTables& tables) {
    const size_t bytes = static_cast<size_t>(width) * 3;
    copyRow(source, result, bytes);
    correctThreeByteReds<kMaskStep>(mask, result, result + bytes, threshold, tables);
}

// A 32-bit row keeps the result's fourth bytes, so it goes pixel by pixel, with constant
// steps for the same reason.
template <uint32_t kMaskStep>
void correctFourByteRow(const uint8_t* source, const uint8_t* mask, uint8_t* result, int32_t width, int32_t threshold,
                        const RedEyeTables& tables) {
    const uint8_t* const end = source + static_cast<size_t>(width) * 4;
    for (; source != end; source += 4, mask += kMaskStep, result += 4) {
        // Read before any byte is written: the result's stores could otherwise be taken
        // to change the source.
        const uint8_t blue = source[0];
        const uint8_t green = source[1];
        const uint8_t red = source[2];
        result[0] = blue;
        result[1] = green;
        result[2] = red;
        if (mask[2] == 0) correctDominantRed(tables, blue, green, red, threshold, result);
    }
}

}  // namespace

void redEyeRowTables(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables) {
    const uint8_t* source = rowOf(rows.source, y);
    const uint8_t* mask = rowOf(rows.mask, y);
    uint8_t* result = rowOf(rows.result, y);
    const bool wideMask = rows.mask.bytesPerPixel == 4;
    if (rows.source.bytesPerPixel == 4) {
        (wideMask ? correctFourByteRow<4> : correctFourByteRow<3>)(source, mask, result, rows.width, threshold, tables);
    } else {
        (wideMask ? correctThreeByteRow<4> : correctThreeByteRow<3>)(source, mask, result, rows.width, threshold,
                                                                     tables);
    }
}

namespace {

struct RedEyeRows {
    const PassRows* rows;
    RedEyeRow row;
    int32_t threshold;
    RedEyeTables tables;
};

void redEyeBand(const void* pass, int32_t, int32_t first, int32_t end) {
    const RedEyeRows& r = *static_cast<const RedEyeRows*>(pass);
    for (int32_t y = first; y < end; ++y) r.row(*r.rows, y, r.threshold, r.tables);
}

}  // namespace

void redEyePass(const PassRows& rows, int32_t threshold, const Progress& progress) {
    const RedEyeRows pass{&rows, chooseForm(kRedEyeRows), threshold, redEyeTables()};
    runRowBands(&pass, redEyeBand, rows.height, rowWorkerCount(rows), reportsEvery(progress, 20, rows.height));
}
