// Calibration solve on a synthetic 1920x1080 scan (a 1920x1080 camera sampled into a 960x540
// grid, a perspective wall): ransacHomography against OpenCV's findHomography with RANSAC on
// the same binned correspondence points, and the whole fitCalibration.
#include "outputs/calibrationsolve.h"
#include "outputs/calibscene.h"
#include "outputs/stripedecode.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <typename Fn> double medianMs(int runs, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        times.push_back(msSince(t0));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    const double sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
    const double cx[4] = {0.12, 0.9, 0.86, 0.08}, cy[4] = {0.1, 0.14, 0.92, 0.86};
    Homography wall, inv;
    homographyFrom4(sx, sy, cx, cy, wall);
    invertHomography(wall, inv);
    CalibScene scene;
    scene.gridW = 960;
    scene.gridH = 540;
    scene.projW = 1920;
    scene.projH = 1080;
    scene.subSamples = 2;
    scene.seed = 2024;
    scene.sight = [&inv](double x, double y) {
        CalibSight s;
        applyHomography(inv, x, y, s.px, s.py);
        if (s.px >= 0 && s.px <= 1 && s.py >= 0 && s.py <= 1) {
            s.kind = CalibSight::Lit;
            s.weight = 220;
        } else if (x < 0.06 && y > 0.3 && y < 0.6) {
            s.kind = CalibSight::Spill; // stray light beside the wall
            s.weight = 150;
        }
        return s;
    };
    std::printf("rendering a synthetic 1920x1080 scan (%d captures of a 960x540 grid)...\n",
                2 + 2 * (9 + 9));
    const StripeCaptures cap = renderCalibScene(scene);

    CalibrationResult decoded;
    if (!decodeStripes(decoded, cap).isEmpty())
        return 1;
    medianFilterCodes(decoded);
    CalibrationResult binned = decoded;
    fitGlobalHomography(binned);
    const int n = binned.pointCount;
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        all[size_t(i)] = i;
    std::vector<cv::Point2f> src, dst;
    for (const CalPoint &p : binned.points) {
        src.emplace_back(float(p.u), float(p.v));
        dst.emplace_back(float(p.x * binned.gridW), float(p.y * binned.gridH));
    }

    const int runs = 15;
    Homography h;
    std::vector<uint8_t> flags;
    double rms = 0;
    bool ok = true;
    const double oursMs = medianMs(
        runs, [&] { ok = ok && ransacHomography(binned, all, h, flags, rms, 2654435769u); });
    const long inliers = std::count(flags.begin(), flags.end(), 1);
    cv::Mat mask;
    cv::Mat cvH;
    const double cvMs = medianMs(
        runs, [&] { cvH = cv::findHomography(src, dst, cv::RANSAC, 3.0, mask, 800, 0.995); });
    const int cvInliers = cv::countNonZero(mask);
    CalibrationResult whole;
    QString err;
    const double fitMs = medianMs(5, [&] {
        whole = CalibrationResult();
        err = fitCalibration(whole, cap);
    });

    std::printf("points (binned cells): %d\n", n);
    std::printf("ransacHomography:             %8.2f ms  inliers %ld  rms %.3f cells  %s\n", oursMs,
                inliers, rms, ok ? "ok" : "FAILED");
    std::printf(
        "baseline OpenCV findHomography RANSAC (3 px, 800 iterations): %8.2f ms  inliers %d\n",
        cvMs, cvInliers);
    std::printf("ratio ransacHomography / baseline: %.2fx (goal <= 1.5x)\n", oursMs / cvMs);
    std::printf("fitCalibration (decode, median, RANSAC, walls, inverse map, rectangle): %8.2f ms "
                "(goal < 500 ms) = %.1fx the baseline  %s\n",
                fitMs, fitMs / cvMs, err.isEmpty() ? "ok" : qPrintable(err));
    return ok && err.isEmpty() ? 0 : 1;
}
