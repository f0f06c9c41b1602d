// The mask blend: a black mask pixel lets the filter's effect through, a white one
// keeps the source, grey levels mix the two channel by channel.
#pragma once

#include <cstdint>

#include "frame/pass_rows.h"
#include "frame/progress.h"

// Blends one filtered result pixel back towards its source pixel. Once any of the
// three mask bytes is non-zero every channel is blended, also one whose own mask
// byte is 0; the fourth byte is never touched. Static, so that the copy a file built for
// AVX2 makes is never the one the linker hands to a file built for SSE2 alone.
static inline void blendMaskedPixel(const uint8_t* mask, const uint8_t* source, uint8_t* result) {
    if ((mask[0] | mask[1] | mask[2]) == 0) return;
    for (int channel = 2; channel >= 0; --channel) {
        const unsigned m = mask[channel];
        result[channel] = static_cast<uint8_t>((source[channel] * m + (255 - m) * result[channel]) >> 8);
    }
}

// Blends a whole filtered picture with its source under the rows' mask, reporting
// (progressBase + y, total) after every 20th row.
void maskBlendPass(const PassRows& rows, const Progress& progress, int32_t progressBase, int32_t total);
