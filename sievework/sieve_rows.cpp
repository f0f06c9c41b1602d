/*
 * Turns picture locks into the plain pointers, sizes and strides that row loops step through, and
 * takes the two locks those come from, source first.
 */
#include "sievework/sieve_rows.h"

PassRows passRows(const PixelLock& source, const PixelLock& result) {
    const RowGeometry sourceRows = rowGeometry(source);
    PassRows rows;
    rows.width = sourceRows.width;
    rows.height = sourceRows.height;
    rows.bytesPerPixel = sourceRows.bytesPerPixel;
    rows.source = source.pixels;
    rows.sourceStride = sourceRows.rowStride;
    rows.result = result.pixels;
    // The result's stride is read from its own lock, while width, height and depth come from the
    // source alone.
    rows.resultStride = rowGeometry(result).rowStride;
    return rows;
}

MaskRows maskRows(const PixelLock& mask) {
    const RowGeometry rows = rowGeometry(mask);
    return MaskRows{mask.pixels, rows.rowStride, rows.bytesPerPixel};
}

bool lockSourceAndResult(HostHandle picture, PixelLock* source, PixelLock* result) {
    if (!lockSource(picture, SourceDepths::TwentyFourOrThirtyTwo, 2, source)) return false;
    if (createResult(*source, rowGeometry(*source).bitsPerPixel, result)) return true;
    unlockPicture(*source);
    return false;
}
