#include "outputs/calibrationquality.h"

#include <cmath>

namespace
{

double polygonArea(const std::vector<std::pair<double, double>> &pts)
{
    if (pts.size() < 3)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto &a = pts[i];
        const auto &b = pts[(i + 1) % pts.size()];
        sum += a.first * b.second - b.first * a.second;
    }
    return std::abs(sum) / 2;
}

} // namespace

QVariantMap qualityReport(const CalibrationResult &r)
{
    QVariantMap m{{QStringLiteral("ok"), false},
                  {QStringLiteral("warn"), false},
                  {QStringLiteral("coverage"), r.coverage},
                  {QStringLiteral("inliers"), r.inlierShare},
                  {QStringLiteral("rmsPx"), r.rmsCells},
                  {QStringLiteral("points"), int(r.pointCount)},
                  {QStringLiteral("planes"), int(r.planes.size())},
                  {QStringLiteral("planesShare"), r.planesShare}};
    const QString reason = QStringLiteral("reason");

    if (r.planes.size() >= 2 && r.centrePlane >= 0 && size_t(r.centrePlane) < r.planes.size()) {
        if (polygonArea(r.planes[size_t(r.centrePlane)].hull) >= 0.005)
            m[QStringLiteral("ok")] = true;
        else
            m[reason] = QStringLiteral("The wall in the centre of the camera view is too small - "
                                       "aim the camera at the wall you want to calibrate");
        return m;
    }

    int sign = 0;
    bool convex = true;
    for (int k = 0; k < 4 && convex; ++k) {
        const int k1 = (k + 1) % 4, k2 = (k + 2) % 4;
        const double c = (r.quadX[k1] - r.quadX[k]) * (r.quadY[k2] - r.quadY[k1]) -
                         (r.quadY[k1] - r.quadY[k]) * (r.quadX[k2] - r.quadX[k1]);
        if (std::abs(c) <= 1e-9) {
            convex = false;
            break;
        }
        const int s = c > 0 ? 1 : -1;
        if (sign && s != sign)
            convex = false;
        sign = s;
    }
    double shoelace = 0;
    bool framed = true;
    for (int k = 0; k < 4; ++k) {
        const int k1 = (k + 1) % 4;
        shoelace += r.quadX[k] * r.quadY[k1] - r.quadX[k1] * r.quadY[k];
        for (double v : {r.quadX[k], r.quadY[k]})
            framed = framed && v >= -0.05 && v <= 1.05;
    }
    const double area = std::abs(shoelace) / 2;

    if (!convex) {
        m[reason] = QStringLiteral("The detected projection area is not a proper four-sided shape "
                                   "- check the camera view and scan again");
    } else if (area < 0.01) {
        m[reason] = QStringLiteral(
            "The detected projection area is too small - zoom the camera in or move it closer");
    } else if (!framed) {
        m[reason] = QStringLiteral("A corner of the projection is outside the camera view - the "
                                   "camera must see the whole projection");
    } else if (r.homographyValid && !r.contentFromMask && r.rmsCells > 1.5 &&
               r.inlierShare >= 0.7) {
        m[reason] = QStringLiteral("The scan is too noisy (fit error %1 px) - dim the room, lock "
                                   "the camera focus and scan again")
                        .arg(r.rmsCells, 0, 'f', 1);
    } else {
        m[QStringLiteral("ok")] = true;
        if (!(r.homographyValid && r.inlierShare >= 0.7)) {
            m[QStringLiteral("warn")] = true;
            m[reason] =
                QStringLiteral("The surface is not one flat plane - the mesh follows its shape");
        }
    }
    return m;
}
