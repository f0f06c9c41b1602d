#include <ctime>

#include "dropwork/water_drops.h"
#include "frame/call_mask.h"
#include "frame/mask_blend.h"
#include "frame/picture_access.h"

namespace {

// Whole seconds since 1970, modulo 2^32: calls within one second draw the same drops.
uint32_t calendarSeed() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// What one call draws: its arguments, the seed it took at its start and the total its
// progress reports count to. The height counts once for the copy and once more for
// the mask blend, also when the mask turns out unsuitable.
struct DropsCall {
    int32_t largestDropSize;
    int32_t density;
    uint32_t seed;
    int32_t total;
};

// The drops and then the blend under the mask. The mask is described before the drawing,
// and an unsuitable one leaves the new picture as the host made it; it is mapped only
// after the drawing, and one that cannot be mapped leaves the drops unblended. False
// when the drawing could not be had.
bool drawUnderMask(const PassRows& rows, const DropsCall& call, HostHandle mask, const Progress& progress) {
    CallMask callMask;
    bool drawn = true;
    if (describeMask(mask, rows.width, rows.height, &callMask)) {
        drawn = renderDrops(rows, call.largestDropSize, call.density, progress, call.total, call.seed);
        if (drawn && mapMask(&callMask)) {
            maskBlendPass(maskedRows(rows, callMask), progress, call.density + rows.height, call.total);
        }
    }
    closeMask(&callMask);
    return drawn;
}

}  // namespace

HostHandle waterDropsHandler(HostHandle src, int32_t largestDropSize, int32_t density, HostHandle mask,
                             HostHandle progressObject) {
    if (src == 0) return 0;
    if (largestDropSize < kSmallestLargestDropSize || largestDropSize > kBiggestLargestDropSize) return 0;
    if (density < 1 || density > kMaximumDensity) return 0;
    const uint32_t seed = calendarSeed();

    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    if (!lockSource(src, SourceDepths::TwentyFourOrThirtyTwo, 1, &source)) return 0;
    PixelLock result;
    if (!createResult(source, rowGeometry(source).bitsPerPixel, &result)) {
        unlockPicture(source);
        return 0;
    }
    const PassRows rows = passRows(source, result);
    const DropsCall call{largestDropSize, density, seed, density + (mask ? 2 * rows.height : rows.height)};
    const bool drawn = drawUnderMask(rows, call, mask, progress);
    unlockPicture(source);
    if (!drawn) {
        unlockPicture(result);
        return 0;
    }
    return finishResult(result, call.total, progress);
}
