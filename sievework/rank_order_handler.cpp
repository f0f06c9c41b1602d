#include "frame/call_mask.h"
#include "sievework/rank_order.h"
#include "sievework/sieve_lock.h"

namespace {

bool knownMethod(int32_t method) {
    return method == kRankMinimum || method == kRankMaximum || method == kRankMiddle;
}

}  // namespace

HostHandle rankOrderFilterHandler(HostHandle p, int32_t method, HostHandle mask, HostHandle progressObject) {
    if (p == 0) return 0;
    const Progress progress = resolveProgress(progressObject);
    PixelLock source;
    PixelLock result;
    if (!lockSourceAndResult(p, &source, &result)) return 0;
    const PassRows rows = passRows(source, result);
    // Any other method writes nothing and leaves the mask alone. An unsuitable or
    // unmappable mask runs no pass: the new picture goes back as the host made it.
    if (knownMethod(method)) {
        CallMask callMask;
        if (openMask(mask, rows.width, rows.height, &callMask)) {
            rankPass(static_cast<RankMethod>(method), maskedRows(rows, callMask), progress);
        }
        closeMask(&callMask);
    }
    unlockPicture(source);
    return finishResult(result, rows.height, progress);
}
