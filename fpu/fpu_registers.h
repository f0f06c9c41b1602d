// The calling thread's floating-point control registers: the x87 control word and the
// SSE control and status register (MXCSR). Both the plug-ins and the stand-in host
// read and set them; neither owns the other's view of them.
#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#error "the floating-point registers are read for x86 and x86-64 only"
#endif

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
