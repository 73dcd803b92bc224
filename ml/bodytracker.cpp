#include "ml/bodytracker.h"

#include "engine/layerstate.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kPi = 3.141592653589793;

struct Vec2 {
    double x = 0;
    double y = 0;
};

double toRadians(double degrees)
{
    return degrees * kPi / 180.0;
}

// Sine and cosine as the layer transform uses them: single precision.
void sinCos(double degrees, double *s, double *c)
{
    *s = double(float(std::sin(toRadians(degrees))));
    *c = double(float(std::cos(toRadians(degrees))));
}

// The map of a point given relative to the anchor: the layer's own rotation, then the head's
// turn in perspective or the tilt.
struct PointMap {
    double sinT = 0, cosT = 1;
    double sinTilt = 0, cosTilt = 1;
    bool perspective = false;
    const double *r = nullptr; // the head rotation, row-major
    double focal = 1;

    Vec2 operator()(Vec2 p) const
    {
        const double xr = cosT * p.x - sinT * p.y;
        const double yr = sinT * p.x + cosT * p.y;
        if (perspective && r) {
            // The layer plane has y down on the canvas and up in the head's frame.
            const double depth = std::max(focal - (xr * r[6] - yr * r[7]), 0.2 * focal);
            const double k = focal / depth;
            return {k * (xr * r[0] - yr * r[1]), -k * (xr * r[3] - yr * r[4])};
        }
        return {cosTilt * xr - sinTilt * yr, sinTilt * xr + cosTilt * yr};
    }
};

} // namespace

BodyTracker::BodyTracker() : m_state(std::make_unique<BodyTrackerState>())
{
    setTrackingModes(m_state->matte, false, true);
}

BodyTracker::~BodyTracker() = default;

bool BodyTracker::update(const BodyTrackSettings &settings, double frameTime,
                         const LayerRectF &rect, int accessoryWidth, int accessoryHeight,
                         int canvasWidth, int canvasHeight, LayerState *layer)
{
    return step(m_state->matte.snapshot(), m_state->matte.frameCounter(), settings, frameTime, rect,
                accessoryWidth, accessoryHeight, canvasWidth, canvasHeight, layer);
}

bool BodyTracker::step(const TrackingSnapshot &snapshot, qint64 matteFrameCounter,
                       const BodyTrackSettings &settings, double frameTime, const LayerRectF &rect,
                       int accessoryWidth, int accessoryHeight, int canvasWidth, int canvasHeight,
                       LayerState *layer)
{
    BodyTrackerState &s = *m_state;
    const int point = std::clamp(int(settings.point + 0.5f), 0, 14);
    const int flags = int(settings.flags + 0.5f);
    const bool perspective = (flags & 8) && point <= 5;
    const double sizePercent = settings.size > 0 ? double(settings.size) : 100.0;
    const double smoothing = std::clamp(double(settings.smoothing), 0.0, 100.0);

    // A seek, a jump or a pause starts afresh: no glide from the old place, and results
    // analysed before the jump are ignored.
    double dt = s.lastTime < 0 ? 0.04 : frameTime - s.lastTime;
    if (s.lastTime >= 0 && (dt < 0 || dt > 0.5)) {
        for (OneEuroFilter &f : s.filters)
            f.reset();
        s.presence = 0;
        s.active = false;
        s.resetFrame = matteFrameCounter;
        dt = 0.04;
    }
    if (dt <= 0)
        dt = 0.04;
    s.lastTime = frameTime;

    static const TrackingSnapshot empty;
    const TrackingSnapshot &snap = snapshot.frameNumber >= s.resetFrame ? snapshot : empty;
    const TrackAnchor anchor = computeTrackAnchor(snap, unsigned(point), rect);

    double reference = anchor.size;
    if (anchor.found && point <= 5) {
        if (anchor.face3d)
            s.last3dSize = anchor.size;
        else if (s.last3dSize > 0) // a head point measured without the face keeps its size
            reference = s.last3dSize;
    }
    s.lag = snap.lag;
    s.found = anchor.found;

    if (anchor.found && !s.active) {
        s.presence = 1.0f;
        s.active = true;
    } else {
        const float target = anchor.found ? 1.0f : 0.0f;
        const float stepSize = float(dt / 0.2);
        if (s.presence < target)
            s.presence = std::min(target, s.presence + stepSize);
        else
            s.presence = std::max(target, s.presence - stepSize);
    }

    if (anchor.found) {
        const double minCutoff = 30.0 * std::pow(0.01, smoothing / 100.0);
        double raw = anchor.angleValid ? anchor.angle : s.previousAngle;
        while (raw - s.previousAngle > 180.0)
            raw -= 360.0;
        while (raw - s.previousAngle <= -180.0)
            raw += 360.0;
        s.previousAngle = raw;
        const double size =
            s.filters[2].filter(reference, dt, minCutoff, 4.0 / std::max(reference, 1.0));
        const double beta = 4.0 / std::max(size, 1.0);
        s.x = float(s.filters[0].filter(anchor.x, dt, minCutoff, beta));
        s.y = float(s.filters[1].filter(anchor.y, dt, minCutoff, beta));
        s.size = float(size);
        s.angle = float(s.filters[3].filter(raw, dt, minCutoff, 0.02));
        s.face3d = anchor.face3d;

        double target[9];
        if (anchor.hasMatrix) {
            std::copy(std::begin(anchor.rotation), std::end(anchor.rotation), target);
        } else {
            double sn = 0, cs = 1;
            sinCos(raw, &sn, &cs);
            const double about[9] = {cs, sn, 0, -sn, cs, 0, 0, 0, 1};
            std::copy(std::begin(about), std::end(about), target);
        }
        double *r = s.headRotation;
        for (int i = 0; i < 9; ++i)
            r[i] = s.filters[size_t(4 + i)].filter(target[i], dt, minCutoff, 2.0);
        // Filtering each element leaves the matrix slightly off a rotation: orthonormalise the
        // columns again.
        auto column = [r](int c) { return std::array<double, 3>{r[c], r[3 + c], r[6 + c]}; };
        auto setColumn = [r](int c, const std::array<double, 3> &v) {
            r[c] = v[0];
            r[3 + c] = v[1];
            r[6 + c] = v[2];
        };
        auto normalised = [](std::array<double, 3> v) {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (l > 0) {
                for (double &e : v)
                    e /= l;
            }
            return v;
        };
        const std::array<double, 3> c0 = normalised(column(0));
        std::array<double, 3> c1 = column(1);
        const double d = c1[0] * c0[0] + c1[1] * c0[1] + c1[2] * c0[2];
        for (int k = 0; k < 3; ++k)
            c1[size_t(k)] -= d * c0[size_t(k)];
        c1 = normalised(c1);
        const std::array<double, 3> c2 = {c0[1] * c1[2] - c0[2] * c1[1],
                                          c0[2] * c1[0] - c0[0] * c1[2],
                                          c0[0] * c1[1] - c0[1] * c1[0]};
        setColumn(0, c0);
        setColumn(1, c1);
        setColumn(2, c2);
        s.headRotationValid = true;
    }

    if (s.presence <= 0 || !s.active) {
        layer->op = 0;
        return false;
    }
    layer->op *= double(s.presence);
    const double m = double(s.size);
    const double a = double(accessoryWidth);
    const double b = double(accessoryHeight);
    if ((flags & 2) && a > 0 && std::fabs(layer->sx) > 1e-6) {
        const double v = (sizePercent / 100.0 * m) / (a * std::fabs(layer->sx) / 100.0);
        layer->sx *= v;
        layer->sy *= v;
    }
    const double tilt = (flags & 4) ? double(s.angle) : 0.0;
    PointMap map;
    sinCos(layer->rot, &map.sinT, &map.cosT);
    sinCos(tilt, &map.sinTilt, &map.cosTilt);
    map.perspective = perspective && s.headRotationValid;
    map.r = s.headRotation;
    map.focal = 3.2 * std::max(m, 1.0);

    const Vec2 base = (flags & 1) ? Vec2{double(s.x), double(s.y)} : Vec2{layer->px, layer->py};
    const Vec2 offset =
        map({double(settings.offsetX) / 100.0 * m, double(settings.offsetY) / 100.0 * m});
    layer->px = base.x + offset.x;
    layer->py = base.y + offset.y;
    if (!perspective) {
        layer->rot += tilt;
        return true;
    }
    const float wl = float(a * layer->sx / 100.0);
    const float hl = float(b * layer->sy / 100.0);
    const double ax = layer->ax / 100.0;
    const double ay = layer->ay / 100.0;
    const Vec2 corners[4] = {{-ax * wl, -ay * hl},
                             {(1 - ax) * wl, -ay * hl},
                             {-ax * wl, (1 - ay) * hl},
                             {(1 - ax) * wl, (1 - ay) * hl}};
    float *pins[4][2] = {{&layer->cp0x, &layer->cp0y},
                         {&layer->cp1x, &layer->cp1y},
                         {&layer->cp2x, &layer->cp2y},
                         {&layer->cp3x, &layer->cp3y}};
    const double cw = std::max(canvasWidth, 1);
    const double ch = std::max(canvasHeight, 1);
    for (int i = 0; i < 4; ++i) {
        const Vec2 p = map(corners[i]);
        *pins[i][0] = float((p.x - corners[i].x) / cw);
        *pins[i][1] = float((p.y - corners[i].y) / ch);
    }
    layer->cpOn = true;
    layer->rot = 0; // the layer's own turn is inside the map
    return true;
}
