// The rows of one pass shared out among worker threads. The caller's thread is worker 0
// and the only one that reports progress; the others, threads the library keeps between
// passes (kept_threads.h), write rows and nothing else. A pass with one worker takes the
// same road, on the caller's thread alone.
#pragma once

#include <cstdint>

#include "frame/pass_rows.h"
#include "frame/progress.h"

// Writes rows first to end - 1 of a pass on worker `worker`. Rows written by different
// calls must not depend on each other, and no call may talk to the host.
typedef void (*RowBand)(const void* pass, int32_t worker, int32_t first, int32_t end);

// Which rows a pass reports after: (valueBase + y, total) after row y when y lies in
// [firstRow, endRow) and is a multiple of `every`.
struct RowReports {
    Progress progress;
    int32_t every;
    int32_t firstRow;
    int32_t endRow;
    int32_t valueBase;
    int32_t total;
};

// Reports after every row y that is a multiple of `every`, as (y, rows).
RowReports reportsEvery(const Progress& progress, int32_t every, int32_t rows);

// No reports.
RowReports noReports();

constexpr int32_t kMostRowWorkers = 64;

// The workers a pass over these rows runs on: one per processor core, at most the
// number the environment variable FILTERS_THREADS gives (1 for the caller's thread
// alone), and no more than there are rows or shares of kPixelsPerWorker pixels.
int32_t rowWorkerCount(const PassRows& rows);

// A picture smaller than this takes longer to share out than to filter.
constexpr int32_t kPixelsPerWorker = 65536;

// Runs band over rows 0 to rows - 1 with `workers` workers (rowWorkerCount, which
// a pass asks first when it gives each worker buffers of its own), in bands taken in
// row order, and makes the reports on the caller's thread in row order, each once every
// row up to it is written. Returns when every row is written. While another pass holds
// the kept threads (a host calling from two threads at once) the caller's thread writes
// every band itself, with the same reports.
void runRowBands(const void* pass, RowBand band, int32_t rows, int32_t workers, const RowReports& reports);
