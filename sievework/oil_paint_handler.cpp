#include "frame/call_mask.h"
#include "sievework/oil_paint.h"
#include "sievework/sieve_lock.h"

const PassForms<OilPaintWalk> kOilPaintWalks = {oilPaintWalkReference, oilPaintWalkSliding, SSE2_FORM(oilPaintWalkSse2),
                                                AVX2_FORM(oilPaintWalkAvx2)};

namespace {

// False only when the walk could not get its work buffers. An unsuitable or unmappable
// mask runs no walk: the new picture goes back as the host made it.
bool paint(const PassRows& rows, int32_t radius, int32_t highestLevel, HostHandle mask, const Progress& progress) {
    CallMask callMask;
    bool painted = true;
    if (openMask(mask, rows.width, rows.height, &callMask)) {
        painted = chooseForm(kOilPaintWalks)(maskedRows(rows, callMask), radius, highestLevel, progress);
    }
    closeMask(&callMask);
    return painted;
}

}  // namespace

HostHandle oilPaintFilterHandler(HostHandle p, int32_t brushSize, int32_t smoothness, HostHandle mask,
                                 HostHandle progressObject) {
    if (p == 0 || brushSize < 1 || brushSize > kLargestBrush || smoothness < kFewestLevels ||
        smoothness > kMostLevels) {
        return 0;
    }
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    PixelLock result;
    if (!lockSourceAndResult(p, &source, &result)) return 0;
    const PassRows rows = passRows(source, result);
    const bool painted = paint(rows, brushSize, smoothness, mask, progress);
    unlockPicture(source);
    if (!painted) {
        unlockPicture(result);
        return 0;
    }
    return finishResult(result, rows.height, progress);
}
