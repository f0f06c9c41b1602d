// Threads a library keeps between passes to help the caller's thread, one pass at a
// time. They start when a pass first needs them, wait without using the processor
// while no pass runs (after watching a moment for the next one), and leave once idle
// for a while. A host may unload the library while they wait: on Windows each thread
// holds the library until it leaves, elsewhere a library that has had threads stays
// mapped for good. They never call the host.
#pragma once

#include <cstdint>

// What each helper of a pass runs once; `helper` numbers the helpers 1, 2, ... in the
// order they come (the caller's thread is 0).
typedef void (*HelperWork)(void* pass, int32_t helper);

// Hands the pass to up to `helpers` kept threads, starting those missing, and returns
// at once; work(pass, n) runs on each that comes. False when another pass holds the
// threads (a host calling from two threads at once) or helpers is below 1: then nothing
// is handed out and the caller's thread does the work alone.
bool offerToHelpers(HelperWork work, void* pass, int32_t helpers);

// After an offer: returns once no helper runs work any more and none will start it, and
// frees the threads for the next pass. Only the thread that made the offer calls it.
void withdrawFromHelpers();

// How long a kept thread waits for a pass before it leaves.
constexpr int32_t kHelperIdleMilliseconds = 1000;
