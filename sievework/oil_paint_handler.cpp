#include "frame/mask_blend.h"
#include "frame/pass_choice.h"
#include "sievework/oil_paint.h"

namespace {

const auto paintPass = choosePass(oilPaintSlidingPass, oilPaintPass);
const auto paintMaskedPass = choosePass(oilPaintSlidingMaskedPass, oilPaintMaskedPass);

// False only when the pass could not get its work buffers.
bool runOilPaintPass(const PassRows& rows, int32_t radius, int32_t highestLevel, HostHandle mask,
                     const Progress& progress) {
    if (mask == 0) return paintPass(rows, radius, highestLevel, progress);
    // An unsuitable mask runs no pass: the new picture goes back as the host made it.
    PictureDescription maskDescription;
    if (!describeSuitableMask(mask, rows.width, rows.height, &maskDescription)) return true;
    return paintMaskedPass(rows, radius, highestLevel, progress, mask, maskDescription);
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
    const bool painted = runOilPaintPass(rows, brushSize, smoothness, mask, progress);
    unlockPicture(source);
    if (!painted) {
        unlockPicture(result);
        return 0;
    }
    return finishResult(result, rows.height, progress);
}
