#include "diagnostics/calibtestscenes.h"
#include "diagnostics/selftest.h"
#include "outputs/calibrationquality.h"
#include "outputs/calibrationqueries.h"
#include "outputs/calibrationsolve.h"
#include "outputs/calibrator.h"
#include "outputs/calibscene.h"
#include "outputs/stripedecode.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kProjW = 1280;
constexpr int kProjH = 720;

const char *verdict(bool pass)
{
    return pass ? "GREEN" : "RED";
}

bool insideUnit(double x, double y)
{
    return x >= 0 && x <= 1 && y >= 0 && y <= 1;
}

bool unitSquareTo(const double camX[4], const double camY[4], Homography &h)
{
    const double sx[4] = {0, 1, 1, 0};
    const double sy[4] = {0, 0, 1, 1};
    return homographyFrom4(sx, sy, camX, camY, h);
}

// A perspective wall with stray light beside it, auto-exposure and a person in front.
bool roomSceneImpl(const CalibTestParts &parts)
{
    const double camX[4] = {0.4, 0.8, 0.83, 0.38};
    const double camY[4] = {0.24, 0.19, 0.79, 0.73};
    Homography wall, inv;
    if (!unitSquareTo(camX, camY, wall) || !invertHomography(wall, inv)) {
        qInfo("[calibtest] room: homography FAIL");
        return false;
    }
    CalibScene scene;
    scene.seed = 777;
    scene.sight = [&inv](double x, double y) {
        CalibSight s;
        applyHomography(inv, x, y, s.px, s.py);
        if (insideUnit(s.px, s.py)) {
            s.kind = CalibSight::Lit;
            s.weight = 230;
        } else if (s.px > -0.6 && s.px < 0 && s.py > -0.1 && s.py < 1.1) {
            s.kind = CalibSight::Spill;
            s.weight = 170;
        }
        return s;
    };
    scene.gain = [](const CalibShot &shot) { return 1.3 - 0.6 * shot.meanAll; };
    scene.fixedCell = [](int column, int row, double &b) {
        b = 70;
        return column > 160 && column < 300.8 && row > 230.4;
    };
    const StripeCaptures cap = renderCalibScene(scene);
    CalibrationResult r;
    const QString err = parts.solve(r, cap);
    if (!err.isEmpty()) {
        qInfo("[calibtest] room: solve failed: %s -> RED", qUtf8Printable(err));
        return false;
    }
    const double corners[4][2] = {{1, 1}, {1278, 1}, {1278, 718}, {1, 718}};
    double cornerErr = 0;
    for (int c = 0; c < 4; ++c) {
        double tx, ty;
        applyHomography(wall, corners[c][0] / kProjW, corners[c][1] / kProjH, tx, ty);
        qInfo("[calibtest] room corner %d: got (%.3f,%.3f) truth (%.3f,%.3f)", c, r.quadX[c],
              r.quadY[c], tx, ty);
        cornerErr = std::max({cornerErr, std::abs(r.quadX[c] - tx), std::abs(r.quadY[c] - ty)});
    }
    double nodeErr = 0;
    int worstCol = 0, worstRow = 0;
    for (int j = 0; j <= 5; ++j) {
        for (int k = 0; k <= 8; ++k) {
            const double u = k / 8.0, v = j / 5.0;
            double x, y, tx, ty;
            double e = 1e9;
            if (meshNode(r, u, v, x, y)) {
                applyHomography(inv, r.rectX + u * r.rectW, r.rectY + v * r.rectH, tx, ty);
                e = std::max(std::abs(x - tx * kProjW), std::abs(y - ty * kProjH));
            }
            if (e > nodeErr) {
                nodeErr = e;
                worstCol = k;
                worstRow = j;
            }
        }
    }
    const bool pass = cornerErr <= 0.012 && nodeErr <= 12;
    qInfo("[calibtest] room: resolved bits X %d/%d Y %d/%d, plane fit %ld pts inliers %.0f%% rms "
          "%.2fpx, worst node (%d,%d)",
          r.resolvedX, 9, r.resolvedY, 8, long(r.pointCount), r.inlierShare * 100, r.rmsCells,
          worstCol, worstRow);
    qInfo("[calibtest] room (spill + auto-exposure + occluder): cornerErr=%.4f (tol 0.012) "
          "nodeErr=%.1fpx (tol 12) cover=%.0f%% -> %s",
          cornerErr, nodeErr, r.coverage * 100, verdict(pass));
    return pass;
}

// Whether a found plane and a known wall agree at the wall's corners.
bool planeMatches(const Homography &found, const Homography &wall, double x0, double x1)
{
    const double xs[2] = {std::clamp(x0, 0.01, 0.99), std::clamp(x1, 0.01, 0.99)};
    const double ys[2] = {0.01, 0.99};
    for (double u : xs) {
        for (double v : ys) {
            double ax, ay, bx, by;
            applyHomography(found, u, v, ax, ay);
            applyHomography(wall, u, v, bx, by);
            if (std::abs(ax - bx) > 0.01 || std::abs(ay - by) > 0.01)
                return false;
        }
    }
    return true;
}

// Projector x range of a pin rectangle seen through a plane's inverse.
bool pinProjectorX(const CalibrationResult &r, int plane, double aspect, double &minX, double &maxX,
                   double proj[8])
{
    double cam[8];
    Homography inv;
    if (!planePinRect(r, plane, aspect, cam) || !invertHomography(r.planes[size_t(plane)].H, inv))
        return false;
    minX = 1e9;
    maxX = -1e9;
    for (int i = 0; i < 4; ++i) {
        applyHomography(inv, cam[2 * i], cam[2 * i + 1], proj[2 * i], proj[2 * i + 1]);
        minX = std::min(minX, proj[2 * i]);
        maxX = std::max(maxX, proj[2 * i]);
    }
    return true;
}

// Two walls meeting at a fold at projector x 0.55.
bool cornerSceneImpl(const CalibTestParts &parts)
{
    const double lpx[4] = {0, 0.55, 0.55, 0}, lpy[4] = {0, 0, 1, 1};
    const double lcx[4] = {0.16, 0.53, 0.53, 0.14}, lcy[4] = {0.22, 0.25, 0.8, 0.76};
    const double rpx[4] = {0.55, 1, 1, 0.55}, rpy[4] = {0, 0, 1, 1};
    const double rcx[4] = {0.53, 0.86, 0.89, 0.53}, rcy[4] = {0.25, 0.12, 0.88, 0.8};
    Homography left, right, leftInv, rightInv;
    if (!homographyFrom4(lpx, lpy, lcx, lcy, left) || !homographyFrom4(rpx, rpy, rcx, rcy, right) ||
        !invertHomography(left, leftInv) || !invertHomography(right, rightInv)) {
        qInfo("[calibtest] corner: homography FAIL");
        return false;
    }
    CalibScene scene;
    scene.seed = 4242;
    scene.sight = [&](double x, double y) {
        CalibSight s;
        applyHomography(leftInv, x, y, s.px, s.py);
        if (s.px >= 0 && s.px < 0.55 && s.py >= 0 && s.py <= 1) {
            s.kind = CalibSight::Lit;
            s.weight = 230;
            return s;
        }
        applyHomography(rightInv, x, y, s.px, s.py);
        if (s.px >= 0.55 && s.px <= 1 && s.py >= 0 && s.py <= 1) {
            s.kind = CalibSight::Lit;
            s.weight = 170;
        }
        return s;
    };
    scene.gain = [](const CalibShot &shot) {
        return shot.kind == CalibShot::White ? 0.75 : shot.kind == CalibShot::Black ? 1.25 : 1.0;
    };
    const StripeCaptures cap = renderCalibScene(scene);
    CalibrationResult r;
    const QString err = parts.solve(r, cap);
    if (!err.isEmpty()) {
        qInfo("[calibtest] corner: solve failed: %s -> RED", qUtf8Printable(err));
        return false;
    }
    int li = -1, ri = -1;
    for (size_t k = 0; k < r.planes.size(); ++k) {
        if (li < 0 && planeMatches(r.planes[k].H, left, 0, 0.55))
            li = int(k);
        if (ri < 0 && planeMatches(r.planes[k].H, right, 0.55, 1))
            ri = int(k);
    }
    const bool walls = li >= 0 && ri >= 0 && li != ri && li == r.centrePlane;
    double pinMin = 0, pinMax = 0, aspect = 0, squareLeft = 0, squareRight = 0;
    bool pinOk = false, squaresOk = false;
    if (walls) {
        double proj[8], camPin[8];
        double lo, hi;
        if (pinProjectorX(r, li, 16.0 / 9, pinMin, pinMax, proj) &&
            planePinRect(r, li, 16.0 / 9, camPin)) {
            bool yOk = true;
            for (int i = 0; i < 4; ++i)
                yOk = yOk && proj[2 * i + 1] >= -0.01 && proj[2 * i + 1] <= 1.01;
            aspect = (camPin[2] - camPin[0]) * 640 / ((camPin[5] - camPin[1]) * 360);
            pinOk = pinMin >= -0.01 && pinMax <= 0.56 && yOk && std::abs(aspect - 16.0 / 9) <= 0.02;
        }
        bool leftOk = false, rightOk = false;
        if (pinProjectorX(r, li, 1, lo, hi, proj)) {
            squareLeft = hi;
            leftOk = hi >= 0.53 && hi <= 0.552 && pinMax <= 0.552;
        }
        if (pinProjectorX(r, ri, 1, lo, hi, proj)) {
            squareRight = lo;
            rightOk = lo >= 0.548 && lo <= 0.57;
        }
        squaresOk = leftOk && rightOk;
    }
    const bool pass = walls && pinOk && squaresOk;
    qInfo("[calibtest] corner: the two walls explained %.0f%% of points, plane 0 alone %.0f%%",
          r.planesShare * 100, r.inlierShare * 100);
    qInfo("[calibtest] corner (two walls): planes=%d left=%d right=%d centre=%d, pin x "
          "%.3f..%.3f (fold %.2f), pin aspect %.3f, square pins reach x %.3f | %.3f -> %s",
          int(r.planes.size()), li, ri, r.centrePlane, pinMin, pinMax, 0.55, aspect, squareLeft,
          squareRight, verdict(pass));
    return pass;
}

// The exposure lock must ignore a self-lit screen that is bright in both references.
bool exposureLockCheckImpl()
{
    const int w = 640, h = 360;
    const auto grids = [&](int projection, std::vector<uint16_t> &white,
                           std::vector<uint16_t> &black) {
        white.assign(size_t(w) * h, 80);
        black.assign(size_t(w) * h, 80);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const double x = double(col) / w, y = double(row) / h;
                const size_t i = size_t(row) * w + col;
                if (x > 0.6 && x < 0.95 && y > 0.1 && y < 0.6) {
                    white[i] = black[i] = 510;
                } else if (x > 0.4 && x < 0.5 && y > 0.4 && y < 0.6) {
                    black[i] = 40;
                    white[i] = uint16_t(projection);
                }
            }
        }
    };
    std::vector<uint16_t> white, black;
    grids(360, white, black);
    const bool dim = tooBright(white, black, w, h, 0.38, 0.38, 0.14, 0.24);
    grids(510, white, black);
    const bool saturated = tooBright(white, black, w, h, 0.38, 0.38, 0.14, 0.24);
    const bool saturatedAll = tooBright(white, black, w, h, 0, 0, 0, 0);
    const bool pass = !dim && saturated && saturatedAll;
    qInfo("[calibtest] exposure lock: mask 360 in ROI with a self-lit monitor in view -> too "
          "bright %d (want 0); saturated mask -> %d (want 1), same without ROI -> %d (want 1) -> "
          "%s",
          int(dim), int(saturated), int(saturatedAll), verdict(pass));
    return pass;
}

// A curved object smaller than the projector frame, with holes and a nose, on a dark background.
struct CurvedObject {
    double scale = 1;
    Homography frame, inv;

    bool onObject(double x, double y, double &depth) const
    {
        const double xp = (x - 0.5) / scale + 0.5, yp = (y - 0.5) / scale + 0.5;
        const auto sq = [](double v) { return v * v; };
        const double r2 = sq((xp - 0.5) / 0.17) + sq((yp - 0.5) / 0.36);
        if (r2 >= 1)
            return false;
        if (sq((xp - 0.445) / 0.03) + sq((yp - 0.4) / 0.045) < 1 ||
            sq((xp - 0.555) / 0.03) + sq((yp - 0.4) / 0.045) < 1 ||
            sq((xp - 0.5) / 0.035) + sq((yp - 0.68) / 0.008) < 1)
            return false;
        depth =
            std::sqrt(1 - r2) + 0.6 * std::exp(-(sq(xp - 0.5) / 0.000648 + sq(yp - 0.55) / 0.0072));
        return true;
    }
    // The projector position that lights the object at camera point (x, y), with parallax.
    bool litFrom(double x, double y, double &px, double &py, double &depth) const
    {
        if (!onObject(x, y, depth))
            return false;
        applyHomography(inv, x, y, px, py);
        px += 0.06 * depth * scale;
        py += 0.015 * depth * scale;
        return insideUnit(px, py);
    }
};

bool curvedObjectImpl(const CalibTestParts &parts, const char *name, double s, bool withRegion)
{
    CurvedObject obj;
    obj.scale = s;
    const double camX[4] = {0.1, 0.9, 0.92, 0.08};
    const double camY[4] = {0.06, 0.04, 0.96, 0.94};
    if (!unitSquareTo(camX, camY, obj.frame) || !invertHomography(obj.frame, obj.inv)) {
        qInfo("[calibtest] %s: homography FAIL", name);
        return false;
    }
    CalibScene scene;
    scene.seed = 9090;
    if (withRegion) {
        scene.roiX = 0.5 - 0.17 * s * 1.4;
        scene.roiY = 0.5 - 0.36 * s * 1.3;
        scene.roiW = 0.34 * s * 1.4;
        scene.roiH = 0.72 * s * 1.3;
    }
    scene.sight = [&obj](double x, double y) {
        CalibSight sight;
        double depth = 0;
        if (obj.litFrom(x, y, sight.px, sight.py, depth)) {
            sight.kind = CalibSight::Lit;
            sight.weight = 230 * (0.55 + 0.45 * std::min(depth, 1.0));
            return sight;
        }
        applyHomography(obj.inv, x, y, sight.px, sight.py);
        if (insideUnit(sight.px, sight.py)) {
            sight.kind = CalibSight::Lit;
            sight.weight = 230 * 0.02;
        }
        return sight;
    };
    scene.gain = [](const CalibShot &shot) {
        return shot.kind == CalibShot::White ? 0.8 : shot.kind == CalibShot::Black ? 1.25 : 1.0;
    };
    const StripeCaptures cap = renderCalibScene(scene);
    CalibrationResult r;
    const QString err = parts.solve(r, cap);
    if (!err.isEmpty()) {
        qInfo("[calibtest] %s: solve failed: %s -> RED", name, qUtf8Printable(err));
        return false;
    }
    const bool wallMode = r.planes.size() >= 2 || (r.planes.size() == 1 && r.inlierShare >= 0.9);
    const double bx0 = 0.5 - 0.17 * s, bx1 = 0.5 + 0.17 * s;
    const double by0 = 0.5 - 0.36 * s, by1 = 0.5 + 0.36 * s;
    const bool covers = r.rectX <= bx0 + 0.01 && r.rectX + r.rectW >= bx1 - 0.01 &&
                        r.rectY <= by0 + 0.01 && r.rectY + r.rectH >= by1 - 0.01;
    const bool tight = r.rectW * r.rectH <= 2.5 * (bx1 - bx0) * (by1 - by0);
    const QVariantMap q = qualityReport(r);

    int counted = 0;
    double worst = 0;
    int worstCol = 0, worstRow = 0;
    for (int k = 0; k <= 12; ++k) {
        for (int l = 0; l <= 16; ++l) {
            const double x = r.rectX + l / 16.0 * r.rectW;
            const double y = r.rectY + k / 12.0 * r.rectH;
            double px, py, depth;
            if (!obj.litFrom(x, y, px, py, depth))
                continue;
            bool around = true;
            for (int a = 0; a < 8 && around; ++a) {
                const double ang = a * M_PI / 4;
                double qx, qy, qd;
                around = obj.litFrom(x + std::cos(ang) * 3 / 640, y + std::sin(ang) * 3 / 360, qx,
                                     qy, qd);
            }
            if (!around)
                continue;
            ++counted;
            double nx, ny;
            if (!meshNode(r, l / 16.0, k / 12.0, nx, ny)) {
                worst = 1e9;
                worstCol = l;
                worstRow = k;
                break;
            }
            const double e = std::max(std::abs(nx - px * kProjW), std::abs(ny - py * kProjH));
            if (e > worst) {
                worst = e;
                worstCol = l;
                worstRow = k;
            }
        }
    }
    const bool pass = !wallMode && q.value(QStringLiteral("ok")).toBool() && covers && tight &&
                      counted >= 60 && worst <= 12;
    qInfo("[calibtest] %s: all found planes explained %.0f%% of points (walls need >= 90%%); "
          "data on %.0f%% of the projector frame -> content rect = %s",
          name, r.planesShare * 100, r.inverseFill * 100,
          r.contentFromMask ? "the object" : "the projector outline");
    qInfo("[calibtest] %s (curved, smaller than the projector frame): planes=%d inliers %.0f%% -> "
          "%s mode, gate ok=%d ('%s'), content rect x %.3f..%.3f y %.3f..%.3f (mask x %.2f..%.2f "
          "y %.2f..%.2f) covers=%d tight=%d, nodes on mask %d of 221 worst %.1fpx (%d,%d) -> %s",
          name, int(r.planes.size()), r.inlierShare * 100, wallMode ? "WALL" : "MESH",
          int(q.value(QStringLiteral("ok")).toBool()),
          qUtf8Printable(q.value(QStringLiteral("reason")).toString()), r.rectX, r.rectX + r.rectW,
          r.rectY, r.rectY + r.rectH, bx0, bx1, by0, by1, int(covers), int(tight), counted, worst,
          worstCol, worstRow, verdict(pass));
    return pass;
}

// The synthetic projector position seen at camera-normalised (x, y) of the map check.
void mapTruth(double x, double y, double &px, double &py)
{
    const double d = 1 + 0.1 * x - 0.06 * y;
    px = (0.86 * x + 0.06 * y + 0.05) * kProjW / d;
    py = (-0.05 * x + 0.82 * y + 0.08) * kProjH / d;
}

} // namespace

int runCalibrationSelfTest(const CalibTestParts &parts)
{
    for (uint32_t v = 0; v < 4096; ++v) {
        if (parts.grayDecode(v ^ (v >> 1)) != v) {
            qInfo("[calibtest] gray FAIL v=%u", v);
            return 1;
        }
    }

    CalibrationResult map;
    map.gridW = 640;
    map.gridH = 360;
    map.projW = kProjW;
    map.projH = kProjH;
    const size_t n = size_t(map.gridW) * map.gridH;
    map.projX.assign(n, 0);
    map.projY.assign(n, 0);
    map.valid.assign(n, 0);
    uint32_t state = 12345;
    for (int i = 0; i < map.gridH; ++i) {
        for (int j = 0; j < map.gridW; ++j) {
            double X, Y;
            mapTruth(double(j) / map.gridW, double(i) / map.gridH, X, Y);
            if (X < 0 || X >= kProjW || Y < 0 || Y >= kProjH)
                continue;
            const size_t k = size_t(i) * map.gridW + j;
            state = 1664525u * state + 1013904223u;
            map.valid[k] = 1;
            if ((state >> 16) % 100 > 1) {
                map.projX[k] = float(std::floor(X / 4) * 4 + 2);
                map.projY[k] = float(std::floor(Y / 4) * 4 + 2);
            } else {
                map.projX[k] = float((state >> 8) % kProjW);
                map.projY[k] = float(state % kProjH);
            }
        }
    }
    medianFilterCodes(map);
    if (!buildInverse(map)) {
        qInfo("[calibtest] buildInverse FAIL");
        return 1;
    }
    if (!fitRect(map)) {
        qInfo("[calibtest] fitRect FAIL");
        return 1;
    }
    double maxErr = 0;
    for (int j = 0; j <= 5; ++j) {
        for (int k = 0; k <= 8; ++k) {
            const double u = k / 8.0, v = j / 5.0;
            double x, y;
            if (!meshNode(map, u, v, x, y)) {
                qInfo("[calibtest] meshNode FAIL %d,%d", k, j);
                return 1;
            }
            double X, Y;
            mapTruth(map.rectX + u * map.rectW, map.rectY + v * map.rectH, X, Y);
            maxErr = std::max({maxErr, std::abs(x - X), std::abs(y - Y)});
        }
    }
    qInfo("[calibtest] nodes 9x6 maxErr=%.2fpx (tol 8) rect=(%.3f,%.3f %.3fx%.3f) -> %s", maxErr,
          map.rectX, map.rectY, map.rectW, map.rectH, verdict(maxErr <= 8));

    const bool room = calibRoomScene(parts);
    const bool corner = calibCornerScene(parts);
    const bool exposure = calibExposureLockCheck();
    const bool mask = calibCurvedObject(parts, "mask", 1, false);
    const bool smallMask = calibCurvedObject(parts, "small mask + ROI", 0.3, true);
    const bool pass = maxErr <= 8 && room && corner && exposure && mask && smallMask;
    qInfo("[calibtest] %s", verdict(pass));
    return pass ? 0 : 1;
}

CalibTestParts calibTestParts()
{
    return {[](uint32_t g) { return grayDecode(g); },
            [](CalibrationResult &r, const StripeCaptures &c) { return fitCalibration(r, c); }};
}

bool calibRoomScene(const CalibTestParts &parts)
{
    return roomSceneImpl(parts);
}

bool calibCornerScene(const CalibTestParts &parts)
{
    return cornerSceneImpl(parts);
}

bool calibExposureLockCheck()
{
    return exposureLockCheckImpl();
}

bool calibCurvedObject(const CalibTestParts &parts, const char *name, double scale, bool withRegion)
{
    return curvedObjectImpl(parts, name, scale, withRegion);
}

int calibrationSelfTest()
{
    return runCalibrationSelfTest(calibTestParts());
}

ZM_SELF_TEST(calibrationSelfTest);
