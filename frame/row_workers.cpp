#include "frame/row_workers.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <thread>

#include "frame/floating_point_state.h"
#include "frame/kept_threads.h"

namespace {

// Bands per worker: enough for the workers to even out rows of unequal cost, and short
// enough that the last band to finish keeps the others waiting little.
constexpr int32_t kBandsPerWorker = 32;
constexpr int32_t kNoBandLeft = INT32_MAX;

// What the workers of one pass share. working[w] is at most the band worker w is
// writing, kNoBandLeft when it writes none; bands are handed out in increasing order,
// so every band handed out below the smallest of them is written.
struct Road {
    const void* pass;
    RowBand band;
    int32_t rows;
    int32_t bandRows;
    int32_t bands;
    int32_t workers;
    std::atomic<int32_t> nextBand;
    std::atomic<int32_t> working[kMostRowWorkers];
};

void writeBand(Road& road, int32_t worker, int32_t band) {
    const int32_t first = band * road.bandRows;
    const int32_t end = first + road.bandRows < road.rows ? first + road.bandRows : road.rows;
    road.band(road.pass, worker, first, end);
}

// Takes the next band, or false when none is left. The worker first holds the band it
// can get at least, so that it never holds more than the band it writes.
bool takeBand(Road& road, int32_t worker, int32_t* band) {
    road.working[worker].store(road.nextBand.load());
    *band = road.nextBand.fetch_add(1);
    if (*band >= road.bands) {
        road.working[worker].store(kNoBandLeft);
        return false;
    }
    road.working[worker].store(*band);
    return true;
}

// On a kept thread, whose floating-point state is the system's, not the filters'. A
// helper that comes after the last band is handed out finds nothing to do.
void helpWithBands(void* road, int32_t worker) {
    Road& r = *static_cast<Road*>(road);
    enterFilterFloatingPointState();
    int32_t band;
    while (takeBand(r, worker, &band)) writeBand(r, worker, band);
}

int32_t rowsWritten(const Road& road) {
    int32_t bands = road.nextBand.load();
    if (bands > road.bands) bands = road.bands;
    for (int32_t w = 0; w < road.workers; ++w) {
        const int32_t working = road.working[w].load();
        if (working < bands) bands = working;
    }
    const int64_t rows = static_cast<int64_t>(bands) * road.bandRows;
    return rows < road.rows ? static_cast<int32_t>(rows) : road.rows;
}

// Reports after the rows written since the last call; the count of rows reported is
// in *reported.
void reportWrittenRows(const Road& road, const RowReports& reports, int32_t* reported) {
    const int32_t written = rowsWritten(road);
    for (; *reported < written; ++*reported) {
        const int32_t y = *reported;
        if (y >= reports.firstRow && y < reports.endRow) {
            reportAtCadence(reports.progress, y, reports.every, reports.valueBase + y, reports.total);
        }
    }
}

int32_t processorCores() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < static_cast<unsigned>(kMostRowWorkers) ? static_cast<int32_t>(cores) : kMostRowWorkers;
}

// FILTERS_THREADS as a count from 1 up, or 0 when it is unset or not such a count.
int32_t threadsAllowed() {
    const char* text = std::getenv("FILTERS_THREADS");
    if (!text) return 0;
    char* end = nullptr;
    const long allowed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || allowed < 1) return 0;
    return allowed < kMostRowWorkers ? static_cast<int32_t>(allowed) : kMostRowWorkers;
}

}  // namespace

RowReports reportsEvery(const Progress& progress, int32_t every, int32_t rows) {
    return RowReports{progress, every, 0, rows, 0, rows};
}

RowReports noReports() {
    return RowReports{Progress{nullptr, 0}, 1, 0, 0, 0, 0};
}

int32_t rowWorkerCount(const PassRows& rows) {
    int32_t workers = processorCores();
    const int32_t allowed = threadsAllowed();
    if (allowed != 0 && allowed < workers) workers = allowed;
    const int64_t shares = static_cast<int64_t>(rows.width) * rows.height / kPixelsPerWorker;
    if (shares < workers) workers = static_cast<int32_t>(shares);
    if (rows.height < workers) workers = rows.height;
    return workers < 1 ? 1 : workers;
}

void runRowBands(const void* pass, RowBand band, int32_t rows, int32_t workers, const RowReports& reports) {
    if (rows <= 0) return;
    Road road;
    road.pass = pass;
    road.band = band;
    road.rows = rows;
    road.workers = workers < 1 ? 1 : workers < kMostRowWorkers ? workers : kMostRowWorkers;
    const int32_t bands = road.workers * kBandsPerWorker;
    road.bandRows = (rows + bands - 1) / bands;
    road.bands = (rows + road.bandRows - 1) / road.bandRows;
    road.nextBand.store(0);
    for (int32_t w = 0; w < road.workers; ++w) road.working[w].store(kNoBandLeft);

    // Without helpers the caller's thread writes every band; the bands and reports are
    // the same.
    const bool helped = offerToHelpers(helpWithBands, &road, road.workers - 1);
    int32_t reported = 0;
    int32_t next;
    while (takeBand(road, 0, &next)) {
        writeBand(road, 0, next);
        reportWrittenRows(road, reports, &reported);
    }
    while (reported < rows) {
        reportWrittenRows(road, reports, &reported);
        if (reported < rows) std::this_thread::yield();
    }
    if (helped) withdrawFromHelpers();
}
