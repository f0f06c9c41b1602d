// The OpenCV operations our filters are compared with, timed on the same pictures.
#pragma once

#include <cstdint>

#include "bench/timing/timing.h"

// A picture's rows as the host holds them: blue, green, red (and a fourth byte).
struct PeerPicture {
    const uint8_t* pixels;
    uint32_t rowStride;
    uint32_t bytesPerPixel;
};

// Times erode, dilate and medianBlur 3 at both depths and a twirl by remap on the 32-bit
// picture, on one thread, and prints a "peer" line for each.
void timeOpenCvPeers(const TimingPlan& plan, const PeerPicture& picture24, const PeerPicture& picture32);
