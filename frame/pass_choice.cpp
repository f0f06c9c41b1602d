#include "frame/pass_choice.h"

// The compiler's runtime reads the processor's features once, when the library is
// loaded, and counts AVX2 only where the system also saves the wide registers.
bool processorHasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
