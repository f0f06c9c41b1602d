/*
 * Takes the source's lock and then the result's, giving the first back when the second cannot be
 * made.
 */
#include "sievework/sieve_lock.h"

bool lockSourceAndResult(HostHandle picture, PixelLock* source, PixelLock* result) {
    if (!lockSource(picture, SourceDepths::TwentyFourOrThirtyTwo, 2, source)) return false;
    if (createResult(*source, rowGeometry(*source).bitsPerPixel, result)) return true;
    unlockPicture(*source);
    return false;
}
