#include "ml/bodytracker.h"

#include "engine/layerstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

const LayerRectF kRect{0, 0, 1000, 1000};

// A performer whose shoulders are 100 px apart around `neckX`, hips 100 px below; the wrists and
// elbows set a forearm angle, the face (when given) a 3D head.
TrackingSnapshot performer(double neckX, qint64 frame, bool face = false, double forearmDx = 0.0)
{
    TrackingSnapshot s;
    s.poseFound = true;
    s.frameNumber = frame;
    s.lag = 0;
    auto set = [&](int k, double x, double y) {
        s.pose[size_t(k)] = {float(x / 1000), float(y / 1000), 0.0f, 1.0f};
    };
    set(0, neckX, 250);
    set(2, neckX + 10, 240);
    set(5, neckX - 10, 240);
    set(7, neckX + 20, 245);
    set(8, neckX - 20, 245);
    set(9, neckX + 8, 265);
    set(10, neckX - 8, 265);
    set(11, neckX + 50, 300);
    set(12, neckX - 50, 300);
    set(13, neckX + 60, 400);
    set(15, neckX + 60 + forearmDx, 460);
    set(17, neckX + 60 + forearmDx, 470);
    set(19, neckX + 60 + forearmDx, 470);
    set(23, neckX + 30, 400);
    set(24, neckX - 30, 400);
    if (face) {
        s.faceFound = true;
        auto f = [&](int k, double x, double y, double z = 0) {
            s.face[size_t(k)] = {float(x / 1000), float(y / 1000), float(z / 1000), 1.0f};
        };
        f(10, neckX, 200);
        f(152, neckX, 280);
        f(168, neckX, 230);
        f(33, neckX - 20, 232);
        f(263, neckX + 20, 232);
        f(234, neckX - 35, 240);
        f(454, neckX + 35, 240);
        s.headTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -40, 0, 0, 0, 1};
    }
    return s;
}

BodyTrackSettings settings(int point, int flags, float smoothing = 30)
{
    BodyTrackSettings s;
    s.point = float(point);
    s.flags = float(flags);
    s.smoothing = smoothing;
    return s;
}

// An accessory of 200 x 100 pixels at half size, centred on its anchor.
LayerState accessory()
{
    LayerState l;
    l.px = 10;
    l.py = 10;
    l.sx = 50;
    l.sy = 50;
    l.ax = 50;
    l.ay = 50;
    l.op = 100;
    return l;
}

struct Step {
    bool shown;
    LayerState layer;
};

Step run(BodyTracker &t, const TrackingSnapshot &snap, qint64 counter, const BodyTrackSettings &s,
         double time, int accessoryWidth = 200)
{
    Step out{false, accessory()};
    out.shown = t.step(snap, counter, s, time, kRect, accessoryWidth, 100, 1920, 1080, &out.layer);
    return out;
}

TEST(BodyTracker, TheAccessoryAppearsAtOnceAndFadesOutOverAFifthOfASecond)
{
    BodyTracker t;
    const BodyTrackSettings s = settings(6, 1 | 2 | 4);
    const Step first = run(t, performer(500, 1), 1, s, 0.0);
    ASSERT_TRUE(first.shown);
    EXPECT_DOUBLE_EQ(first.layer.op, 100.0);
    TrackingSnapshot gone;
    gone.frameNumber = 2;
    const double opacity[] = {80, 60, 40, 20};
    for (int i = 0; i < 4; ++i) {
        const Step lost = run(t, gone, 2 + i, s, 0.04 * (i + 1));
        EXPECT_TRUE(lost.shown);
        EXPECT_NEAR(lost.layer.op, opacity[i], 1e-3) << i;
    }
    const Step later = run(t, gone, 7, s, 0.24);
    EXPECT_FALSE(later.shown);
    EXPECT_EQ(later.layer.op, 0.0);
    // Found again after a loss: it fades back in instead of popping.
    const Step back = run(t, performer(500, 8), 8, s, 0.28);
    EXPECT_TRUE(back.shown);
    EXPECT_NEAR(back.layer.op, 20.0, 1e-3);
}

TEST(BodyTracker, ATimeJumpStartsAfreshOnTheRawAnchor)
{
    for (double jump : {-1.0, 0.6}) {
        SCOPED_TRACE(jump);
        BodyTracker t;
        const BodyTrackSettings s = settings(6, 1);
        for (int i = 0; i < 10; ++i)
            run(t, performer(300, i), i, s, 1.0 + 0.04 * i);
        // Without a jump the new place is reached by a glide.
        BodyTracker glide;
        for (int i = 0; i < 10; ++i)
            run(glide, performer(300, i), i, s, 1.0 + 0.04 * i);
        const Step gliding = run(glide, performer(700, 10), 10, s, 1.40);
        EXPECT_LT(gliding.layer.px, 695);
        EXPECT_GT(gliding.layer.px, 305);

        // Results analysed before the jump are ignored...
        const Step stale = run(t, performer(700, 9), 20, s, 1.36 + jump);
        EXPECT_FALSE(stale.shown);
        // ... and the first one after it lands exactly on its anchor, at full strength.
        const Step fresh = run(t, performer(700, 21), 21, s, 1.40 + jump);
        ASSERT_TRUE(fresh.shown);
        EXPECT_NEAR(fresh.layer.px, 700.0, 1e-3);
        EXPECT_DOUBLE_EQ(fresh.layer.op, 100.0);
    }
}

TEST(BodyTracker, SmoothingIsClampedToItsRange)
{
    auto track = [](float smoothing) {
        BodyTracker t;
        const BodyTrackSettings s = settings(6, 1, smoothing);
        std::vector<double> xs;
        for (int i = 0; i < 12; ++i)
            xs.push_back(run(t, performer(i < 4 ? 300 : 600, i), i, s, 0.04 * i).layer.px);
        return xs;
    };
    EXPECT_EQ(track(150), track(100));
    EXPECT_EQ(track(-5), track(0));
    EXPECT_NE(track(0), track(100));
    // Smoothing 0: a 30 Hz minimum cutoff; 100: 0.3 Hz.
    OneEuroFilter fast;
    fast.filter(0, 0.04, 30, 0);
    EXPECT_NEAR(fast.filter(1, 0.04, 30, 0), 7.5398 / 8.5398, 1e-4);
    EXPECT_NEAR(30 * std::pow(0.01, 1.0), 0.3, 1e-12);
}

TEST(BodyTracker, ATiltAcrossTheHalfTurnIsUnwrappedNotSpun)
{
    BodyTracker t;
    const BodyTrackSettings s = settings(10, 1 | 4);
    // The forearm points down the canvas, a degree off: 179 degrees, then -179.
    const Step a = run(t, performer(500, 1, false, 1.0472), 1, s, 0.0);
    ASSERT_TRUE(a.shown);
    EXPECT_NEAR(t.state().angle, 179.0, 0.05);
    const Step b = run(t, performer(500, 2, false, -1.0472), 2, s, 0.04);
    ASSERT_TRUE(b.shown);
    EXPECT_GT(t.state().angle, 179.0);
    EXPECT_LT(t.state().angle, 181.0);
    EXPECT_GT(b.layer.rot, 179.0);
}

TEST(BodyTracker, FollowSizeScalesToTheReferenceUnlessTheSourceHasNoWidth)
{
    BodyTracker t;
    BodyTrackSettings s = settings(6, 2);
    s.size = 150; // 150 % of the 100 px shoulder width
    const Step sized = run(t, performer(500, 1), 1, s, 0.0);
    ASSERT_TRUE(sized.shown);
    // 200 px at 50 % is 100 px wide; 150 px wanted.
    EXPECT_NEAR(sized.layer.sx, 75.0, 1e-3);
    EXPECT_NEAR(sized.layer.sy, 75.0, 1e-3);
    EXPECT_DOUBLE_EQ(sized.layer.px, 10.0); // position not followed

    BodyTracker none;
    const Step unsized = run(none, performer(500, 1), 1, s, 0.0, 0);
    EXPECT_DOUBLE_EQ(unsized.layer.sx, 50.0);
}

TEST(BodyTracker, AnOffsetMovesAlongTheAccessorysAxes)
{
    BodyTracker t;
    BodyTrackSettings s = settings(6, 1);
    s.offsetX = 50;
    s.offsetY = -20;
    const Step shifted = run(t, performer(500, 1), 1, s, 0.0);
    // Half and a fifth of the 100 px reference; the neck is at (500, 285).
    EXPECT_NEAR(shifted.layer.px, 550.0, 1e-3);
    EXPECT_NEAR(shifted.layer.py, 265.0, 1e-3);
}

TEST(BodyTracker, PerspectiveBendsHeadPointsOnlyAndKeepsTheLastFaceSize)
{
    // A body point with 3D on only tilts.
    BodyTracker body;
    const Step tilted = run(body, performer(500, 1), 1, settings(6, 1 | 4 | 8), 0.0);
    EXPECT_FALSE(tilted.layer.cpOn);

    // A frontal head: the corner pin is on and, facing the camera, moves nothing.
    BodyTracker head;
    const BodyTrackSettings s = settings(0, 1 | 2 | 4 | 8);
    const Step frontal = run(head, performer(500, 1, true), 1, s, 0.0);
    ASSERT_TRUE(frontal.shown);
    EXPECT_TRUE(frontal.layer.cpOn);
    EXPECT_EQ(frontal.layer.rot, 0.0);
    for (float pin :
         {frontal.layer.cp0x, frontal.layer.cp0y, frontal.layer.cp3x, frontal.layer.cp3y})
        EXPECT_NEAR(pin, 0.0f, 1e-6f);
    const double faceSize = head.state().size;
    EXPECT_NEAR(faceSize, 70.0, 1e-4);
    // The face is lost: the head top keeps following from the pose, with the face's size.
    const Step poseOnly = run(head, performer(520, 2), 2, s, 0.04);
    ASSERT_TRUE(poseOnly.shown);
    EXPECT_NEAR(head.state().size, faceSize, 1e-4);
    EXPECT_FALSE(head.state().face3d);
}

TEST(BodyTracker, TheFilteredHeadRotationStaysOrthonormal)
{
    BodyTracker t;
    const BodyTrackSettings s = settings(2, 1 | 8);
    for (int i = 0; i < 8; ++i) {
        TrackingSnapshot snap = performer(500, i, true);
        const double yaw = 0.3 * i, roll = 0.2 * (i % 3);
        const double cy = std::cos(yaw), sy = std::sin(yaw), cr = std::cos(roll),
                     sr = std::sin(roll);
        // Rz(roll) Ry(yaw), scaled by 3.
        const double r[9] = {cr * cy, -sr, cr * sy, sr * cy, cr, sr * sy, -sy, 0, cy};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                snap.headTransform[size_t(4 * row + col)] = float(3 * r[3 * row + col]);
        run(t, snap, i, s, 0.04 * i);
        const double *m = t.state().headRotation;
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const double dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-9) << i << ": " << a << b;
            }
        }
    }
}

TEST(BodyTracker, WithoutATrackedLayerTheAccessoryFadesOut)
{
    BodyTracker t;
    const BodyTrackSettings s = settings(6, 1);
    ASSERT_TRUE(run(t, performer(500, 1), 1, s, 0.0).shown);
    LayerState l = accessory();
    // A rectangle of zero: nothing was analysed this frame.
    EXPECT_TRUE(t.step(performer(500, 2), 2, s, 0.04, LayerRectF{}, 200, 100, 1920, 1080, &l));
    EXPECT_NEAR(l.op, 80.0, 1e-3);
}

} // namespace
