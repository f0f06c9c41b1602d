#include "swirlwork/distortion.h"

// Waves at or below 0, beyond the phase range, or NaN are refused.
HostHandle surfaceWaveHandler(HostHandle src, double waves, HostHandle mask, HostHandle progress) {
    if (src == 0 || !(waves > 0.0 && waves <= kMaximumWaves)) return 0;
    return runDistortion(src, waves, mask, progress, surfaceWaveDistortion());
}
