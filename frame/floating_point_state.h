// The calling thread's floating-point state: the x87 unit's environment and the SSE
// control and status register (MXCSR). The filters compute in one known state, whatever
// the host runs with: round to nearest, 53-bit x87 precision (the x87 still runs the C
// library's functions on 32-bit Windows), every exception masked, subnormals kept.
#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#error "the floating-point state is kept for x86 and x86-64 only"
#endif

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

inline uint16_t x87ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87ControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

inline uint32_t mxcsr() {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

inline void setMxcsr(uint32_t word) {
    __asm__ volatile("ldmxcsr %0" : : "m"(word));
}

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
