#include "ml/trackanchor.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kPi = 3.141592653589793;

struct Point {
    double x = 0;
    double y = 0;
};

Point operator+(Point a, Point b)
{
    return {a.x + b.x, a.y + b.y};
}
Point operator-(Point a, Point b)
{
    return {a.x - b.x, a.y - b.y};
}
Point operator*(double k, Point a)
{
    return {k * a.x, k * a.y};
}
double length(Point a)
{
    return std::hypot(a.x, a.y);
}
Point midpoint(Point a, Point b)
{
    return 0.5 * (a + b);
}
double degrees(double radians)
{
    return radians * 180.0 / kPi;
}
// The unit vector of u, or straight up when u has no length.
Point upDirection(Point u)
{
    const double l = length(u);
    return l > 1e-9 ? (1.0 / l) * u : Point{0, -1};
}

struct Landmarks {
    const TrackingSnapshot &s;
    const LayerRectF &r;
    Point pose(int k) const
    {
        return {double(r.x0) + double(s.pose[size_t(k)][0]) * double(r.w),
                double(r.y0) + double(s.pose[size_t(k)][1]) * double(r.h)};
    }
    bool visible(int k) const { return s.pose[size_t(k)][3] >= 0.5f; }
    Point face(int k) const
    {
        return {double(r.x0) + double(s.face[size_t(k)][0]) * double(r.w),
                double(r.y0) + double(s.face[size_t(k)][1]) * double(r.h)};
    }
};

// Rule A: the points of the body, measured on the shoulders.
TrackAnchor bodyAnchor(const Landmarks &l, AttachPoint point)
{
    TrackAnchor a;
    if (!l.visible(11) || !l.visible(12))
        return a;
    const Point s11 = l.pose(11);
    const Point s12 = l.pose(12);
    const Point v = s11 - s12;
    const Point m = midpoint(s11, s12);
    const bool hips = l.visible(23) && l.visible(24);
    const Point hm = midpoint(l.pose(23), l.pose(24));
    const double torso = length(m - hm);
    a.size = length(v);
    if (hips)
        a.size = std::max(a.size, 0.75 * torso);
    a.angle = foldAngle90(degrees(std::atan2(v.y, v.x)));
    // Shoulders seen end-on say nothing about the tilt.
    if (hips && length(v) < 0.35 * torso)
        a.angleValid = false;
    Point at;
    switch (point) {
    case AttachPoint::Neck:
        at = m + 0.3 * (l.pose(0) - m);
        break;
    case AttachPoint::Chest:
        if (!hips)
            return TrackAnchor();
        at = m + 0.25 * (hm - m);
        break;
    case AttachPoint::LeftShoulder:
        at = s11;
        break;
    case AttachPoint::RightShoulder:
        at = s12;
        break;
    case AttachPoint::LeftHand:
    case AttachPoint::RightHand: {
        const bool left = point == AttachPoint::LeftHand;
        const int wrist = left ? 15 : 16;
        if (!l.visible(wrist))
            return TrackAnchor();
        at = (1.0 / 3.0) * (l.pose(wrist) + l.pose(left ? 17 : 18) + l.pose(left ? 19 : 20));
        const Point w = l.pose(wrist);
        const Point e = l.pose(left ? 13 : 14);
        a.angle = degrees(std::atan2(w.x - e.x, -(w.y - e.y)));
        break;
    }
    case AttachPoint::Hips: {
        if (!hips)
            return TrackAnchor();
        at = hm;
        const Point h23 = l.pose(23);
        const Point h24 = l.pose(24);
        a.angle = foldAngle90(degrees(std::atan2(h23.y - h24.y, h23.x - h24.x)));
        a.angleValid = true;
        break;
    }
    case AttachPoint::LeftFoot:
    case AttachPoint::RightFoot: {
        const bool left = point == AttachPoint::LeftFoot;
        const int ankle = left ? 27 : 28;
        if (!l.visible(ankle))
            return TrackAnchor();
        at = (1.0 / 3.0) * (l.pose(ankle) + l.pose(left ? 29 : 30) + l.pose(left ? 31 : 32));
        const Point an = l.pose(ankle);
        const Point k = l.pose(left ? 25 : 26);
        a.angle = degrees(std::atan2(-(an.x - k.x), an.y - k.y));
        break;
    }
    default:
        return TrackAnchor();
    }
    a.x = at.x;
    a.y = at.y;
    a.found = a.size > 2;
    return a;
}

// Rule B: the points of the head, measured on the face mesh.
TrackAnchor faceAnchor(const Landmarks &l, const TrackingSnapshot &s, const LayerRectF &r,
                       AttachPoint point)
{
    TrackAnchor a;
    const Point top = l.face(10);
    const Point chin = l.face(152);
    const Point u = top - chin;
    const double len = length(u);
    const Point e = upDirection(u);
    Point at;
    switch (point) {
    case AttachPoint::HeadTop:
        at = top + (0.35 * len) * e;
        break;
    case AttachPoint::Forehead:
        at = top;
        break;
    case AttachPoint::Eyes:
        at = l.face(168);
        break;
    case AttachPoint::Nose:
        at = l.face(1);
        break;
    case AttachPoint::Mouth:
        at = midpoint(l.face(13), l.face(14));
        break;
    default:
        at = chin;
        break;
    }
    a.x = at.x;
    a.y = at.y;
    // The cheek-to-cheek width in 3D: turning the head does not shrink it.
    const double dx = double(s.face[234][0] - s.face[454][0]) * double(r.w);
    const double dy = double(s.face[234][1] - s.face[454][1]) * double(r.h);
    const double dz = double(s.face[234][2] - s.face[454][2]) * double(r.w);
    a.size = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Point eye = l.face(263) - l.face(33);
    a.angle = foldAngle90(degrees(std::atan2(eye.y, eye.x)));
    const auto &m = s.headTransform;
    const double c = std::sqrt(double(m[0]) * m[0] + double(m[4]) * m[4] + double(m[8]) * m[8]);
    if (c > 1e-6) {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                a.rotation[3 * row + col] = double(m[size_t(4 * row + col)]) / c;
        }
        a.hasMatrix = true;
    }
    a.face3d = true;
    a.found = a.size > 2;
    return a;
}

// Rule C: the head top from the pose's face points when the face is lost.
TrackAnchor headTopFromPose(const Landmarks &l)
{
    TrackAnchor a;
    if (!l.visible(0) || !l.visible(2) || !l.visible(5))
        return a;
    const Point p2 = l.pose(2);
    const Point p5 = l.pose(5);
    const Point eyes = midpoint(p2, p5);
    const Point mouth = midpoint(l.pose(9), l.pose(10));
    const Point u = eyes - mouth;
    const Point at = eyes + (2.6 * length(u)) * upDirection(u);
    a.x = at.x;
    a.y = at.y;
    a.size = std::max(2.3 * length(p2 - p5), length(l.pose(7) - l.pose(8)));
    if (l.visible(11) && l.visible(12) && l.visible(23) && l.visible(24))
        a.size = std::max(a.size, 0.3 * length(midpoint(l.pose(11), l.pose(12)) -
                                               midpoint(l.pose(23), l.pose(24))));
    a.angle = foldAngle90(degrees(std::atan2(p2.y - p5.y, p2.x - p5.x)));
    a.found = a.size > 2;
    return a;
}

} // namespace

double foldAngle90(double degrees)
{
    return degrees - 180.0 * std::ceil((degrees - 90.0) / 180.0);
}

double lineAngleDegrees(double x, double y)
{
    return foldAngle90(degrees(std::atan2(y, x)));
}

TrackAnchor computeTrackAnchor(const TrackingSnapshot &snapshot, unsigned point,
                               const LayerRectF &rect)
{
    if (!snapshot.poseFound || point > 14)
        return TrackAnchor();
    const Landmarks l{snapshot, rect};
    const AttachPoint p = AttachPoint(int(point));
    if (point >= 6)
        return bodyAnchor(l, p);
    if (snapshot.faceFound)
        return faceAnchor(l, snapshot, rect, p);
    if (p == AttachPoint::HeadTop)
        return headTopFromPose(l);
    return TrackAnchor();
}
