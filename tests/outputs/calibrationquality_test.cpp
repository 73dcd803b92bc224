#include "outputs/calibrationquality.h"

#include <gtest/gtest.h>

namespace
{

CalibrationResult oneSurface(std::array<double, 8> quad)
{
    CalibrationResult r;
    for (int k = 0; k < 4; ++k) {
        r.quadX[k] = quad[size_t(2 * k)];
        r.quadY[k] = quad[size_t(2 * k + 1)];
    }
    r.homographyValid = true;
    r.inlierShare = 0.95;
    r.rmsCells = 0.6;
    r.pointCount = 5000;
    r.coverage = 0.8;
    r.planes.resize(1);
    r.centrePlane = 0;
    return r;
}

const std::array<double, 8> kGoodQuad{0.2, 0.2, 0.8, 0.25, 0.85, 0.8, 0.15, 0.75};

const QString kNotFourSided = QStringLiteral("The detected projection area is not a proper "
                                             "four-sided shape - check the camera view and scan "
                                             "again");
const QString kTooSmall = QStringLiteral(
    "The detected projection area is too small - zoom the camera in or move it closer");
const QString kOutside = QStringLiteral("A corner of the projection is outside the camera view - "
                                        "the camera must see the whole projection");
const QString kNotFlat =
    QStringLiteral("The surface is not one flat plane - the mesh follows its shape");
const QString kCentreWall = QStringLiteral("The wall in the centre of the camera view is too "
                                           "small - aim the camera at the wall you want to "
                                           "calibrate");

} // namespace

TEST(CalibrationQuality, OneSurface)
{
    struct Case {
        const char *name;
        std::array<double, 8> quad;
        bool homography;
        bool fromMask;
        double inliers, rms;
        bool ok, warn;
        QString reason;
    };
    const Case cases[] = {
        {"flat wall", kGoodQuad, true, false, 0.95, 0.6, true, false, {}},
        {"reverse winding",
         {0.15, 0.75, 0.85, 0.8, 0.8, 0.25, 0.2, 0.2},
         true,
         false,
         0.95,
         0.6,
         true,
         false,
         {}},
        {"three collinear corners",
         {0.2, 0.2, 0.5, 0.2, 0.8, 0.2, 0.5, 0.8},
         true,
         false,
         0.95,
         0.6,
         false,
         false,
         kNotFourSided},
        {"crossed",
         {0.2, 0.2, 0.8, 0.8, 0.8, 0.2, 0.2, 0.8},
         true,
         false,
         0.95,
         0.6,
         false,
         false,
         kNotFourSided},
        {"tiny",
         {0.5, 0.5, 0.55, 0.5, 0.55, 0.55, 0.5, 0.55},
         true,
         false,
         0.95,
         0.6,
         false,
         false,
         kTooSmall},
        {"corner at 1.06",
         {0.2, 0.2, 1.06, 0.25, 0.85, 0.8, 0.15, 0.75},
         true,
         false,
         0.95,
         0.6,
         false,
         false,
         kOutside},
        {"corner at 1.05",
         {0.2, 0.2, 1.05, 0.25, 0.85, 0.8, 0.15, 0.75},
         true,
         false,
         0.95,
         0.6,
         true,
         false,
         {}},
        {"rms 1.5", kGoodQuad, true, false, 0.8, 1.5, true, false, {}},
        {"rms 1.51", kGoodQuad, true, false, 0.8, 1.51, false, false,
         QStringLiteral("The scan is too noisy (fit error 1.5 px) - dim the room, lock the camera "
                        "focus and scan again")},
        {"noisy but mostly outliers", kGoodQuad, true, false, 0.6, 2.5, true, true, kNotFlat},
        {"curved, no homography", kGoodQuad, false, true, 0, 0, true, true, kNotFlat},
        {"curved, fit error never judged", kGoodQuad, true, true, 0.8, 3.0, true, false, {}},
    };
    for (const Case &c : cases) {
        CalibrationResult r = oneSurface(c.quad);
        r.homographyValid = c.homography;
        r.contentFromMask = c.fromMask;
        r.inlierShare = c.inliers;
        r.rmsCells = c.rms;
        const QVariantMap q = qualityReport(r);
        EXPECT_EQ(q.value(QStringLiteral("ok")).toBool(), c.ok) << c.name;
        EXPECT_EQ(q.value(QStringLiteral("warn")).toBool(), c.warn) << c.name;
        EXPECT_EQ(q.contains(QStringLiteral("reason")), !c.reason.isEmpty()) << c.name;
        EXPECT_EQ(q.value(QStringLiteral("reason")).toString(), c.reason) << c.name;
        EXPECT_EQ(q.value(QStringLiteral("points")).toInt(), 5000) << c.name;
        EXPECT_DOUBLE_EQ(q.value(QStringLiteral("rmsPx")).toDouble(), c.rms) << c.name;
    }
}

TEST(CalibrationQuality, SeveralWallsAreJudgedByTheCentreWall)
{
    for (double side : {0.063, 0.0708}) { // 0.4 % and 0.5 % of the image
        CalibrationResult r = oneSurface({0, 0, 0, 0, 0, 0, 0, 0});
        r.planes.resize(2);
        r.centrePlane = 1;
        r.planes[1].hull = {
            {0.5, 0.5}, {0.5 + side, 0.5}, {0.5 + side, 0.5 + side}, {0.5, 0.5 + side}};
        const QVariantMap q = qualityReport(r);
        const bool big = side * side >= 0.005;
        EXPECT_EQ(q.value(QStringLiteral("ok")).toBool(), big) << side;
        EXPECT_EQ(q.value(QStringLiteral("reason")).toString(), big ? QString() : kCentreWall);
        EXPECT_EQ(q.value(QStringLiteral("planes")).toInt(), 2);
    }
}
