/*
 * Replaces malloc, calloc and free through the linker's wrap option, which sends calls to
 * `__wrap_` names and leaves the originals under `__real_`. Between `startWatching` and
 * `stopWatching`, allocations whose size the predicate accepts are counted, one may be refused,
 * and the rest are noted until freed.
 */
#include "tests/support/refused_allocations.h"

#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* block);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void __wrap_free(void* block);
}

namespace {

constexpr int kMostLiveBlocks = 8;

struct Watch {
    refused_allocations::WatchedSize watched;  // null while not watching
    int seen;
    int refuse;
    void* live[kMostLiveBlocks];
};
Watch watch;

bool watched(size_t size) {
    return watch.watched && watch.watched(size);
}

// Blocks beyond the eight slots are handed out but not noted.
void* kept(void* block) {
    for (void*& slot : watch.live) {
        if (!slot) {
            slot = block;
            break;
        }
    }
    return block;
}

}  // namespace

void* __wrap_malloc(size_t size) {
    if (!watched(size)) return __real_malloc(size);
    // Counting starts at 1, so `refuse` 1 fails the first watched allocation and 0 fails none.
    if (++watch.seen == watch.refuse) return nullptr;
    return kept(__real_malloc(size));
}

void* __wrap_calloc(size_t count, size_t size) {
    if (!watched(count * size)) return __real_calloc(count, size);
    if (++watch.seen == watch.refuse) return nullptr;
    return kept(__real_calloc(count, size));
}

void __wrap_free(void* block) {
    // This runs after watching has stopped too, so late frees still lower `liveBlocks`.
    if (block) {
        for (void*& slot : watch.live) {
            if (slot == block) slot = nullptr;
        }
    }
    __real_free(block);
}

namespace refused_allocations {

void startWatching(WatchedSize watchedSize, int refuse) {
    watch = Watch{watchedSize, 0, refuse, {}};
}

// Only the predicate is cleared; the counts stay readable until the next start.
void stopWatching() {
    watch.watched = nullptr;
}

int seen() {
    return watch.seen;
}

int liveBlocks() {
    int live = 0;
    for (void* block : watch.live) live += block != nullptr;
    return live;
}

}  // namespace refused_allocations
