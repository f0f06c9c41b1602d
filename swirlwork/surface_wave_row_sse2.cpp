// SurfaceWave's row with its pairs found two pixels at a time.
#include "frame/pass_choice.h"

#if FILTERS_SSE2

#include "exactmath/lanes_sse2.h"
#include "swirlwork/surface_wave_lanes.h"

void surfaceWaveRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    waveRowInStretches(waveRowOf(geometry, rows, y), pairInLanes<exactmath::Sse2Lanes>);
}

#endif
