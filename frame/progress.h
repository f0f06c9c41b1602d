// Progress reports to the caller's IProgressHandler object, and the completion step
// that ends every filter call that made a result.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/picture_access.h"

// The host routine that runs OnProgress(value, total) for one object.
typedef void (*ProgressRoutine)(HostHandle object, int32_t value, int32_t total);

// Where a filter reports progress; a null routine means no reports at all.
struct Progress {
    ProgressRoutine routine;
    HostHandle object;
};

// Asks the host once per call for the OnProgress routine of the object, if any.
Progress resolveProgress(HostHandle object);

// Once a host routine of the call has raised, the call makes no more reports.
inline void reportProgress(const Progress& progress, int32_t value, int32_t total) {
    if (progress.routine) callOnProgress(progress.routine, progress.object, value, total);
}

// Reports (value, total) after every step whose index is a multiple of `every`.
inline void reportAtCadence(const Progress& progress, int32_t index, int32_t every, int32_t value, int32_t total) {
    if (index % every == 0) reportProgress(progress, value, total);
}

// Unlocks the result, makes the final report (total, total) and answers the result's
// handle for the host. The handler has already unlocked its source.
HostHandle finishResult(const PixelLock& result, int32_t total, const Progress& progress);
