// SurfaceWave's row with its pairs found four pixels at a time. Compiled with AVX2
// enabled; run only where the processor has it.
#include "exactmath/lanes_avx2.h"
#include "swirlwork/surface_wave_lanes.h"

void surfaceWaveRowAvx2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowInStretches(waveRowOf(geometry, rows, y), pairInLanes<exactmath::Avx2Lanes>);
}
