#include "engine/routeclipclock.h"
#include "engine/routejobs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr qint64 ms = 1000000;

RouteClip clipOf(double in, double out, bool loop, double speed = 1, double fadeIn = 0,
                 double fadeOut = 0, int gen = 0)
{
    RouteClip c;
    c.in = in;
    c.out = out;
    c.loop = loop;
    c.speed = speed;
    c.fadeIn = fadeIn;
    c.fadeOut = fadeOut;
    c.gen = gen;
    return c;
}

// Stands for a source; only its address is compared.
const IFrameSource *sourceA = reinterpret_cast<const IFrameSource *>(quintptr(0x1000));
const IFrameSource *sourceB = reinterpret_cast<const IFrameSource *>(quintptr(0x2000));

} // namespace

TEST(RouteClipClock, ClipTimesFollowTheRouteClock)
{
    struct Case {
        const char *what;
        RouteClip clip;
        QList<qint64> ticksMs;
        double globalSpeed;
        double t, mediaTime;
        bool seek, ended;
        float fade;
    };
    const Case cases[] = {
        {"an out point not above in means none: no end, no fade-out",
         clipOf(2, 1, false, 1, 0, 1),
         {0, 100, 200},
         1,
         0.2,
         2.2,
         false,
         false,
         1.0f},
        {"without loop the clip ends at its out point and fades out",
         clipOf(1, 2, false, 1, 0, 0.5),
         {0, 200, 400, 600, 800, 1000, 1200},
         1,
         1.2,
         2.0,
         false,
         true,
         0.0f},
        {"the fade-out ramps down before the out point",
         clipOf(1, 2, false, 1, 0, 0.5),
         {0, 200, 400, 600, 800},
         1,
         0.8,
         1.8,
         false,
         false,
         0.4f},
        {"a loop with an out point wraps, seeks and fades in again",
         clipOf(0, 0.5, true, 1, 0.2),
         {0, 200, 400, 600},
         1,
         0.1,
         0.1,
         true,
         false,
         0.5f},
        {"inside one loop pass nothing seeks",
         clipOf(0, 0.5, true, 1, 0.2),
         {0, 200, 400},
         1,
         0.4,
         0.4,
         false,
         false,
         1.0f},
        {"a tick later than 0.25 s does not advance",
         clipOf(0, 0, true),
         {0, 100, 500},
         1,
         0.1,
         0.1,
         false,
         false,
         1.0f},
        {"a tick from the past does not go back",
         clipOf(0, 0, true),
         {100, 200, 150},
         1,
         0.1,
         0.1,
         false,
         false,
         1.0f},
        {"the engine's global speed scales the route time",
         clipOf(0, 0, true),
         {0, 100, 200},
         2,
         0.4,
         0.4,
         false,
         false,
         1.0f},
        {"speed makes the clip shorter in route time and faster in media time",
         clipOf(1, 3, false, 2),
         {0, 250, 500},
         1,
         0.5,
         2.0,
         false,
         false,
         1.0f},
        {"a negative in point counts as 0, a tiny speed as 0.01",
         clipOf(-3, 0, true, 0),
         {0, 200},
         1,
         0.2,
         0.002,
         false,
         false,
         1.0f},
        {"the first tick seeks", clipOf(5, 0, true), {0}, 1, 0.0, 5.0, true, false, 1.0f},
    };
    for (const Case &c : cases) {
        RouteClipState state;
        RouteClipStep step;
        for (qint64 tick : c.ticksMs)
            step = RouteClipClock::step(state, c.clip, sourceA, tick * ms, c.globalSpeed);
        EXPECT_NEAR(step.t, c.t, 1e-9) << c.what;
        EXPECT_NEAR(step.mediaTime, c.mediaTime, 1e-9) << c.what;
        EXPECT_EQ(step.seek, c.seek) << c.what;
        EXPECT_EQ(step.ended, c.ended) << c.what;
        EXPECT_NEAR(state.fadeAlpha, c.fade, 1e-6) << c.what;
    }
}

TEST(RouteClipClock, ANewGenerationOrSourceRestartsTheClip)
{
    RouteClipState state;
    RouteClip clip = clipOf(1, 0, true);
    RouteClipClock::step(state, clip, sourceA, 0, 1);
    RouteClipClock::step(state, clip, sourceA, 200 * ms, 1);
    EXPECT_NEAR(state.clipTime, 0.2, 1e-9);

    clip.gen = 7;
    RouteClipStep step = RouteClipClock::step(state, clip, sourceA, 300 * ms, 1);
    EXPECT_TRUE(step.seek);
    EXPECT_EQ(state.generation, 7);
    EXPECT_NEAR(step.mediaTime, 1.0, 1e-9);

    RouteClipClock::step(state, clip, sourceA, 400 * ms, 1);
    step = RouteClipClock::step(state, clip, sourceB, 500 * ms, 1);
    EXPECT_TRUE(step.seek) << "another source is driven from the clip's start";
    EXPECT_NEAR(state.clipTime, 0.0, 1e-9);
}

TEST(RouteJobs, JobNumbersPlacesAndSizes)
{
    // FNV-1a 64 of "" is cbf29ce484222325; of "a" af63dc4c8601ec8c.
    EXPECT_EQ(RouteJobs::jobId(QString()), 0x84222325u | 0x80000000u);
    EXPECT_EQ(RouteJobs::jobId(QStringLiteral("a")), 0x8601ec8cu);
    EXPECT_NE(RouteJobs::jobId(QStringLiteral("s1|d2")), RouteJobs::jobId(QStringLiteral("s1|d3")));

    struct Case {
        int side, clamped;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{640, 640}, Case{20000, 8192}})
        EXPECT_EQ(RouteJobs::clampTargetSide(c.side), c.clamped) << c.side;

    RouteJob job;
    job.px = 100;
    job.py = 50;
    job.sx = 50;
    job.sy = 25;
    job.ax = 50;
    job.ay = 100;
    // A 400 x 200 source at half width and a quarter height: 200 x 50, anchored bottom-centre.
    const std::array<double, 4> f = RouteJobs::jobLayerFractions(job, 400, 200, 200, 100);
    EXPECT_DOUBLE_EQ(f[0], 0.0);
    EXPECT_DOUBLE_EQ(f[1], 0.0);
    EXPECT_DOUBLE_EQ(f[2], 1.0);
    EXPECT_DOUBLE_EQ(f[3], 0.5);
}

TEST(RouteJobs, JobLayerTakesTheJobsNumbersAndKeysItsEffects)
{
    RouteJob job;
    job.key = QStringLiteral("k");
    job.cpOn = true; // without any corner moved the pin stays off
    EffectOp invert, blur;
    invert.code = EffectOpCode::Invert;
    blur.code = EffectOpCode::Blur;
    blur.a1 = 4.0;
    job.ops = {invert, blur};
    LayerState l = RouteJobs::jobLayer(job);
    EXPECT_FALSE(l.cpOn);
    EXPECT_DOUBLE_EQ(l.op, 100.0);
    ASSERT_EQ(l.ops.size(), 2);
    const quint32 id = RouteJobs::jobId(job.key);
    EXPECT_EQ(l.ops[0].key, id);
    EXPECT_EQ(l.ops[1].key, id ^ 0x9E3779B1u);
    EXPECT_TRUE(l.fxPending);

    job.cornerPin[5] = 0.1;
    job.rot = std::nan("");
    l = RouteJobs::jobLayer(job);
    EXPECT_TRUE(l.cpOn);
    EXPECT_DOUBLE_EQ(l.rot, 0.0) << "an invalid member takes its default";
}
