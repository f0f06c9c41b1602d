#include <cstring>

#include "frame/row_workers.h"
#include "sievework/red_eye.h"

const PassForms<RedEyeRow> kRedEyeRows = {redEyeRowReference, redEyeRowTables, nullptr, nullptr};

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

// The colours of one row, the fourth byte of 32-bit pixels left as the result has it.
void copyRowColours(const uint8_t* source, uint8_t* result, int32_t width, uint32_t bytesPerPixel) {
    if (bytesPerPixel == 3) {
        // Eight bytes at a time: the C runtime of some systems copies short blocks slowly.
        const size_t bytes = static_cast<size_t>(width) * 3;
        size_t copied = 0;
        for (; copied + 8 <= bytes; copied += 8) std::memcpy(result + copied, source + copied, 8);
        for (; copied < bytes; ++copied) result[copied] = source[copied];
        return;
    }
    for (int32_t x = 0; x < width; ++x, source += 4, result += 4) {
        uint32_t sourcePixel;
        uint32_t resultPixel;
        std::memcpy(&sourcePixel, source, 4);
        std::memcpy(&resultPixel, result, 4);
        resultPixel = (resultPixel & 0xff000000u) | (sourcePixel & 0x00ffffffu);
        std::memcpy(result, &resultPixel, 4);
    }
}

// The reds of a row whose colours are copied, read back from the result. The steps are
// constants, so that the loop keeps its few pointers in registers in a 32-bit build too.
template <uint32_t kPixelStep, uint32_t kMaskStep>
void correctRowReds(uint8_t* result, const uint8_t* mask, int32_t width, int32_t threshold,
                    const RedEyeTables& tables) {
    uint8_t* const end = result + static_cast<size_t>(width) * kPixelStep;
    for (; result != end; result += kPixelStep, mask += kMaskStep) {
        if (mask[2] != 0) continue;
        const uint8_t green = result[1];
        const int32_t weightedBlue = tables.weightedBlue[result[0]];
        if (redEyeRedDominates(tables.weightedRed[result[2]], green, weightedBlue, threshold)) {
            result[2] = tables.correctedRed[green + weightedBlue];
        }
    }
}

}  // namespace

void redEyeRowTables(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables) {
    uint8_t* result = rowOf(rows.result, y);
    const uint8_t* mask = rowOf(rows.mask, y);
    const uint32_t pixelStep = rows.source.bytesPerPixel;
    copyRowColours(rowOf(rows.source, y), result, rows.width, pixelStep);
    const bool wideMask = rows.mask.bytesPerPixel == 4;
    if (pixelStep == 3) {
        (wideMask ? correctRowReds<3, 4> : correctRowReds<3, 3>)(result, mask, rows.width, threshold, tables);
    } else {
        (wideMask ? correctRowReds<4, 4> : correctRowReds<4, 3>)(result, mask, rows.width, threshold, tables);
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
