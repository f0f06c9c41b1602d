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

template void rankRunReference<kRankMinimum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunReference<kRankMinimum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunReference<kRankMaximum, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunReference<kRankMaximum, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunReference<kRankMiddle, kEdgeRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
template void rankRunReference<kRankMiddle, kFullRows>(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*);
