// The locking that the rank and oil-paint handlers start with.
#pragma once

#include "frame/picture_access.h"

// Locks a 24- or 32-bit source at least 2 pixels wide and high, whose windows then
// always have a neighbour each way, and a new result of its size and depth. On
// failure nothing stays locked.
bool lockSourceAndResult(HostHandle picture, PixelLock* source, PixelLock* result);
