#include "bench/timing/opencv_peers.h"

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwirlAngle = 90.0;

cv::Mat sourceMat(const TimingPlan& plan, const PeerPicture& picture) {
    return cv::Mat(plan.height, plan.width, picture.bytesPerPixel == 3 ? CV_8UC3 : CV_8UC4,
                   const_cast<uint8_t*>(picture.pixels), picture.rowStride);
}

// The source positions of our Twirl, as remap's maps: inside the inscribed ellipse the
// offset from the centre turned by an angle falling with the square of the distance to
// the rim, outside it the pixel itself.
void twirlMaps(double angleDegrees, cv::Mat& mapX, cv::Mat& mapY) {
    const double a = angleDegrees * kPi / 180.0;
    const double cx = mapX.cols * 0.5;
    const double cy = mapX.rows * 0.5;
    const double kx = mapX.rows > mapX.cols ? cy / cx : 1.0;
    const double ky = mapX.cols > mapX.rows ? cx / cy : 1.0;
    const double radius = std::max(cx, cy);
    for (int y = 0; y < mapX.rows; ++y) {
        float* rowX = mapX.ptr<float>(y);
        float* rowY = mapY.ptr<float>(y);
        const double dy = (y - cy) * ky;
        for (int x = 0; x < mapX.cols; ++x) {
            const double dx = (x - cx) * kx;
            const double distanceSquared = dx * dx + dy * dy;
            if (!(distanceSquared < radius * radius)) {
                rowX[x] = static_cast<float>(x);
                rowY[x] = static_cast<float>(y);
                continue;
            }
            const double t = 1.0 - std::sqrt(distanceSquared) / radius;
            const double turn = a * t * t;
            const double c = std::cos(turn);
            const double s = std::sin(turn);
            rowX[x] = static_cast<float>((c * dx - s * dy) / kx + cx);
            rowY[x] = static_cast<float>((s * dx + c * dy) / ky + cy);
        }
    }
}

void timeRankPeers(const TimingPlan& plan, const PeerPicture& picture) {
    const cv::Mat source = sourceMat(plan, picture);
    cv::Mat result(source.size(), source.type());
    const std::string depth = std::to_string(picture.bytesPerPixel * 8);
    // The default kernel is 3x3, and the default border leaves the window clipped at the edges.
    printMeasure("peer", "opencv-erode-" + depth,
                 medianNanosecondsPerPixel(plan, [&] { cv::erode(source, result, cv::Mat()); }));
    printMeasure("peer", "opencv-dilate-" + depth,
                 medianNanosecondsPerPixel(plan, [&] { cv::dilate(source, result, cv::Mat()); }));
    printMeasure("peer", "opencv-median-blur-3-" + depth,
                 medianNanosecondsPerPixel(plan, [&] { cv::medianBlur(source, result, 3); }));
}

}  // namespace

void timeOpenCvPeers(const TimingPlan& plan, const PeerPicture& picture24, const PeerPicture& picture32) {
    // 0 runs every operation on the calling thread.
    cv::setNumThreads(0);
    timeRankPeers(plan, picture24);
    timeRankPeers(plan, picture32);

    const cv::Mat source = sourceMat(plan, picture32);
    cv::Mat result(source.size(), source.type());
    cv::Mat mapX(source.size(), CV_32FC1);
    cv::Mat mapY(source.size(), CV_32FC1);
    printMeasure("peer", "opencv-twirl-90", medianNanosecondsPerPixel(plan, [&] {
                     twirlMaps(kTwirlAngle, mapX, mapY);
                     cv::remap(source, result, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
                 }));
}
