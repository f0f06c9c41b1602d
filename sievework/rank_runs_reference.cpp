#include <cstddef>

#include "sievework/rank_order.h"

namespace {

template <WindowRoutine window>
void runOfWindows(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                  uint8_t* result) {
    for (int32_t i = 0; i < pixels; ++i) {
        const size_t offset = static_cast<size_t>(i) * bytesPerPixel;
        window(topLeft + offset, 3, 3, bytesPerPixel, sourceStride, result + offset);
    }
}

}  // namespace

void rankMinimumRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                             uint8_t* result) {
    runOfWindows<windowMinimum>(topLeft, pixels, bytesPerPixel, sourceStride, result);
}

void rankMaximumRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                             uint8_t* result) {
    runOfWindows<windowMaximum>(topLeft, pixels, bytesPerPixel, sourceStride, result);
}

void rankMiddleRunReference(const uint8_t* topLeft, int32_t pixels, uint32_t bytesPerPixel, uint32_t sourceStride,
                            uint8_t* result) {
    runOfWindows<windowMiddle>(topLeft, pixels, bytesPerPixel, sourceStride, result);
}
