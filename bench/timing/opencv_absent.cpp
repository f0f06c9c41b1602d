// Stands in for the OpenCV peers in builds without OpenCV: the Windows build, and native
// builds on machines where it is not installed.
#include <cstdio>

#include "bench/timing/opencv_peers.h"

void timeOpenCvPeers(const TimingPlan&, const PeerPicture&, const PeerPicture&) {
    std::fprintf(stderr, "filter_timing: built without OpenCV, so no OpenCV peers\n");
}
