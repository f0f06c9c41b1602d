// Allocations a test can refuse. A program linked with this file and with malloc, calloc
// and free wrapped (-Wl,--wrap=...) counts the allocations whose sizes the test watches
// and can refuse one of them. Only the test's own thread may allocate watched sizes
// while watching. (The compiler may turn a malloc followed by clearing into calloc.)
#pragma once

#include <cstddef>

namespace refused_allocations {

typedef bool (*WatchedSize)(size_t bytes);

// Counts the allocations of watched sizes from now on and refuses the 1-based one given,
// or none for 0.
void startWatching(WatchedSize watched, int refuse);
void stopWatching();

// Watched allocations seen since watching started.
int seen();

// Watched blocks not yet given back.
int liveBlocks();

}  // namespace refused_allocations
