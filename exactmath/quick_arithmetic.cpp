#include "exactmath/quick_arithmetic.h"

namespace exactmath {

bool cpuHasFusedMultiplyAdd() {
    __builtin_cpu_init();  // may run before libgcc's own initialiser
    return __builtin_cpu_supports("fma");
}

bool gQuickFormsFused = cpuHasFusedMultiplyAdd();

}  // namespace exactmath
