// The calling thread's floating-point state: the x87 unit's environment and the SSE
// control and status register (MXCSR). The filters compute in one known state, whatever
// the host runs with: round to nearest, 53-bit x87 precision (the x87 still runs the C
// library's functions on 32-bit Windows), every exception masked, subnormals kept.
#pragma once

#include <cstdint>

#include "fpu/fpu_registers.h"

// What fnstenv stores: control, status and tag words and the last instruction's address.
struct X87Environment {
    uint8_t bytes[28];
};

struct FloatingPointState {
    X87Environment x87;
    uint32_t mxcsr;
};

// Every exception masked, precision 53 bits, round to nearest.
constexpr uint16_t kFilterX87ControlWord = 0x027F;
// Every exception masked, round to nearest, no flush-to-zero, no denormals-are-zero.
constexpr uint32_t kFilterMxcsr = 0x1F80;

// fnstenv masks every x87 exception after storing, so the environment is loaded back.
inline FloatingPointState currentFloatingPointState() {
    FloatingPointState state;
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(state.x87));
    state.mxcsr = mxcsr();
    return state;
}

inline void restoreFloatingPointState(const FloatingPointState& state) {
    __asm__ volatile("fldenv %0" : : "m"(state.x87));
    setMxcsr(state.mxcsr);
}

// Starts with no exception flag raised: the flags the host had are kept in its own state.
inline void enterFilterFloatingPointState() {
    __asm__ volatile("fnclex");
    setX87ControlWord(kFilterX87ControlWord);
    setMxcsr(kFilterMxcsr);
}
