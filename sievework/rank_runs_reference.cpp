/*
 * Filters a run one pixel at a time, handing each three-column window to the single-window
 * function that `windowOf` gives for the method.
 */
#include <cstddef>

#include "sievework/rank_order.h"

template <RankMethod method, int32_t rows>
void rankRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                      uint8_t* result) {
    for (int32_t i = 0; i < pixels; ++i) {
        const size_t offset = static_cast<size_t>(i) * bytesPerPixel;
        windowOf(method)(topLeft + offset, rows, 3, bytesPerPixel, sourceStride, result + offset);
    }
}

INSTANTIATE_RANK_RUNS(rankRunReference)
