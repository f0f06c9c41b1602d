#include "exactmath/quick_arithmetic.h"

namespace exactmath {

bool cpuHasFusedMultiplyAdd() {
    __builtin_cpu_init();  // may run before libgcc's own initialiser
    return __builtin_cpu_supports("fma");
}

// The reference build keeps to the plain form, so that its tests check that one.
#if defined(FILTERS_REFERENCE_PASSES)
bool gQuickFormsFused = false;
#else
bool gQuickFormsFused = cpuHasFusedMultiplyAdd();
#endif

}  // namespace exactmath
