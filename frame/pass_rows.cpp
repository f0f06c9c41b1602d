/*
 * Turns locked pictures into the bare pointers and steps that passes walk by; the rows own
 * nothing, so they are valid only while the locks are held.
 */
#include "frame/pass_rows.h"

namespace {

ReadRows readRows(const PixelLock& lock) {
    const RowGeometry geometry = rowGeometry(lock);
    return ReadRows{lock.pixels, geometry.rowStride, geometry.bytesPerPixel};
}

}  // namespace

PassRows passRows(const PixelLock& source, const PixelLock& result) {
    const RowGeometry resultGeometry = rowGeometry(result);
    PassRows rows;
    rows.width = source.description.width;
    rows.height = source.description.height;
    rows.source = readRows(source);
    rows.result = WriteRows{result.pixels, resultGeometry.rowStride, resultGeometry.bytesPerPixel};
    // hasMask tests this null pointer, so forEachPixel hands its kernel a null mask until withMask
    // fills it.
    rows.mask = ReadRows{nullptr, 0, 0};
    return rows;
}

PassRows withMask(const PassRows& rows, const PixelLock& mask) {
    PassRows masked = rows;
    masked.mask = readRows(mask);
    return masked;
}
