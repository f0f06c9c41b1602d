// exactSinCosQuad on arrays of four doubles; there only in builds with AVX2 forms, and
// to be called only where processorHasAvx2().
#pragma once

void exactSinCosQuadOf(const double arguments[4], double sines[4], double cosines[4]);
