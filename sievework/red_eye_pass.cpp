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

void redEyeRowTables(const PassRows& rows, int32_t y, int32_t threshold, const RedEyeTables& tables) {
    const uint8_t* source = rowOf(rows.source, y);
    const uint8_t* mask = rowOf(rows.mask, y);
    uint8_t* result = rowOf(rows.result, y);
    const uint32_t sourceStep = rows.source.bytesPerPixel;
    const uint32_t maskStep = rows.mask.bytesPerPixel;
    const int32_t width = rows.width;
    for (int32_t x = 0; x < width; ++x, source += sourceStep, mask += maskStep, result += sourceStep) {
        // Read before any byte is written: the result's stores could otherwise be taken
        // to change the source.
        const uint8_t blue = source[0];
        const uint8_t green = source[1];
        const uint8_t red = source[2];
        result[0] = blue;
        result[1] = green;
        result[2] = red;
        if (mask[2] != 0) continue;
        const int32_t weightedBlue = tables.weightedBlue[blue];
        if (redEyeRedDominates(tables.weightedRed[red], green, weightedBlue, threshold)) {
            result[2] = tables.correctedRed[green + weightedBlue];
        }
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
