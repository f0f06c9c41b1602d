#include <cmath>

#include "swirlwork/distortion.h"

// An angle whose turn is not a finite number of radians leaves every position inside
// the ellipse undefined, so it is refused like a missing source.
HostHandle twirlHandler(HostHandle src, double angle, HostHandle mask, HostHandle progress) {
    if (src == 0 || !std::isfinite(twirlTurnAtCentre(angle))) return 0;
    return runDistortion(src, angle, mask, progress, twirlDistortion());
}
