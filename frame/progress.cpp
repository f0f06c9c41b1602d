/*
 * Finds where a filter call's reports go and ends the call; a zero object leaves the routine null,
 * which silences them.
 */
#include "frame/progress.h"

Progress resolveProgress(HostHandle object) {
    Progress progress{nullptr, object};
    if (object != 0) {
        progress.routine =
            reinterpret_cast<ProgressRoutine>(callGetInterfaceRoutine(object, "IProgressHandler", "OnProgress"));
    }
    return progress;
}

HostHandle finishResult(const PixelLock& result, int32_t total, const Progress& progress) {
    // Unlocking comes first, so the final report runs with the result already released.
    unlockPicture(result);
    reportProgress(progress, total, total);
    return result.picture;
}
