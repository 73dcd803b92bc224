#include "qml/chaserule.h"
#include "qml/timecodelogic.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

using Act = ChaseRule::Act;

ChaseRule::Cue mark(double tc, double dur = 20, int onEnd = 0)
{
    ChaseRule::Cue c;
    c.tabTcOn = true;
    c.timecode = tc;
    c.dur = dur;
    c.onEnd = onEnd;
    return c;
}

const char *actName(Act a)
{
    switch (a) {
    case Act::Nothing:
        return "nothing";
    case Act::PauseLive:
        return "pause";
    case Act::Go:
        return "go";
    case Act::Relocate:
        return "relocate";
    }
    return "?";
}

} // namespace

TEST(TimecodeChase, TargetIsTheLatestPassedMark)
{
    QList<ChaseRule::Cue> cues = {mark(10), mark(20), mark(0), mark(60), mark(60)};
    EXPECT_EQ(ChaseRule::target(cues, -1, 5), -1);
    EXPECT_EQ(ChaseRule::target(cues, -1, 10), 0);
    EXPECT_EQ(ChaseRule::target(cues, -1, 25), 1);
    EXPECT_EQ(ChaseRule::target(cues, -1, 65), 3); // the first of two on the same mark
    EXPECT_EQ(ChaseRule::target(cues, 4, 65), 4);  // unless the other one is on air
    EXPECT_EQ(ChaseRule::target(cues, 1, 65), 3);
    cues[3].enabled = false;
    EXPECT_EQ(ChaseRule::target(cues, -1, 65), 4);
    cues[4].tabTcOn = false;
    EXPECT_EQ(ChaseRule::target(cues, -1, 65), 1);
}

// One step each, from a given memory and air.
TEST(TimecodeChase, Decisions)
{
    struct Case {
        const char *name;
        QList<ChaseRule::Cue> cues;
        ChaseRule::Air air;
        ChaseRule::Memory memory;
        double clock;
        bool advancing;
        int stopMode;
        Act act;
        int target;
        double pos;
    };
    const QList<ChaseRule::Cue> two = {mark(10), mark(20)};
    ChaseRule::Cue nextCue = mark(10, 20, 3);
    nextCue.nextOn = 1;
    const Case cases[] = {
        {"clock jumps to 25 s: second cue 5 s in", two, {}, {}, 25, true, 1, Act::Go, 1, 5},
        {"still cue at 25 s", {mark(10, 20, 0)}, {}, {}, 25, true, 1, Act::Go, 0, 15},
        {"still cue outside its window", {mark(10, 20, 0)}, {}, {}, 35, true, 1, Act::Nothing, 0, 0},
        {"loop cue wraps", {mark(10, 20, 1)}, {}, {}, 55, true, 1, Act::Go, 0, 5},
        {"mark 0 never takes part", {mark(0)}, {}, {}, 5, true, 1, Act::Nothing, -1, 0},
        {"stopped clock, stop mode 0 pauses", two, {1, false, true, 3}, {1, true, true}, 25, false, 0,
         Act::PauseLive, 1, 0},
        {"stopped clock, stop mode 1 plays on", two, {1, false, true, 3}, {1, true, true}, 25, false, 1,
         Act::Nothing, 1, 0},
        {"on air and 0.3 s off: relocated", two, {1, false, true, 4.7}, {1, true, true}, 25, true, 1,
         Act::Relocate, 1, 5},
        {"on air and 0.2 s off: left alone", two, {1, false, true, 4.8}, {1, true, true}, 25, true, 1,
         Act::Nothing, 1, 0},
        {"on air but paused: relocated and played", two, {1, false, false, 5}, {1, true, true}, 25, true, 1,
         Act::Relocate, 1, 5},
        {"loop drift across the loop point counts short", {mark(10, 20, 1)}, {0, false, true, 19.9},
         {0, true, true}, 30.1, true, 1, Act::Nothing, 0, 0},
        {"loop drift 0.3 s corrected", {mark(10, 20, 1)}, {0, false, true, 19.7}, {0, true, true}, 30.0, true, 1,
         Act::Relocate, 0, 0},
        {"transition running: nothing", two, {0, true, true, 0}, {1, true, true}, 25, true, 1, Act::Nothing, 1, 0},
        {"operator put another cue on air: pulled back", two, {0, false, true, 12}, {1, true, true}, 25, true, 1,
         Act::Go, 1, 5},
        {"follow-on on air stays", {nextCue, mark(0)}, {1, false, true, 1}, {0, true, true}, 25, true, 1,
         Act::Nothing, 0, 0},
        {"follow-on on air but clock resumed: pulled back", {nextCue, mark(0)}, {1, false, true, 1},
         {0, true, false}, 25, true, 1, Act::Go, 0, 15},
        {"air stopped by the operator stays stopped", {mark(10, 20, 0)}, {-1, false, false, 0}, {0, true, true},
         25, true, 1, Act::Nothing, 0, 0},
        {"forgotten memory fires at once", two, {1, false, true, 5}, {-2, false, true}, 25, true, 1, Act::Go, 1, 5},
    };
    for (const Case &c : cases) {
        const ChaseRule::Decision d = ChaseRule::decide(c.cues, c.air, c.memory, c.clock, c.advancing, c.stopMode);
        EXPECT_STREQ(actName(d.act), actName(c.act)) << c.name;
        EXPECT_EQ(d.target, c.target) << c.name;
        if (c.act == Act::Go || c.act == Act::Relocate) {
            EXPECT_NEAR(d.pos, c.pos, 1e-9) << c.name;
        }
        EXPECT_EQ(d.memory.lastTarget, c.target) << c.name;
        EXPECT_EQ(d.memory.prevAdv, c.advancing) << c.name;
    }
}

TEST(TimecodeChase, EnteringTheWindowFiresOnce)
{
    const QList<ChaseRule::Cue> cues = {mark(10, 20, 0)};
    ChaseRule::Memory m;
    ChaseRule::Air air;
    int gos = 0;
    for (double clock = 9.0; clock < 12.0; clock += 0.04) {
        const ChaseRule::Decision d = ChaseRule::decide(cues, air, m, clock, true, 1);
        if (d.act == Act::Go) {
            ++gos;
            air = {d.target, false, true, d.pos};
        } else if (air.onAir >= 0) {
            air.livePh = clock - 10; // the deck keeps time with the clock
        }
        m = d.memory;
    }
    EXPECT_EQ(gos, 1);
}

TEST(TimecodeChase, StepOnTheTimecodeLogicKeepsItsMemory)
{
    TimecodeLogic tcs;
    const QVariantList cues = {
        QVariantMap{{QStringLiteral("tcOn"), true}, {QStringLiteral("timecode"), 10}, {QStringLiteral("dur"), 20},
                    {QStringLiteral("onEnd"), 0}},
    };
    QVariantMap r = tcs.chaseDecide(cues, {}, 25, true);
    EXPECT_EQ(r.value(QStringLiteral("act")).toString(), QStringLiteral("go"));
    EXPECT_EQ(r.value(QStringLiteral("target")).toInt(), 0);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("pos")).toDouble(), 15);
    EXPECT_EQ(tcs.property("chaseLastTarget").toInt(), 0);
    EXPECT_TRUE(tcs.property("chaseLastInWin").toBool());
    EXPECT_TRUE(tcs.property("chasePrevAdv").toBool());
    const QVariantMap air{{QStringLiteral("onAir"), 0}, {QStringLiteral("livePlays"), true},
                          {QStringLiteral("livePh"), 15.1}};
    r = tcs.chaseDecide(cues, air, 25.1, true);
    EXPECT_EQ(r.value(QStringLiteral("act")).toString(), QStringLiteral("none"));
    tcs.setProperty("tcStopMode", 0);
    r = tcs.chaseDecide(cues, air, 25.1, false);
    EXPECT_EQ(r.value(QStringLiteral("act")).toString(), QStringLiteral("pause"));
    // Switching chase forgets the memory: the next step fires again.
    tcs.tcSetMode(1);
    r = tcs.chaseDecide(cues, air, 25.2, true);
    EXPECT_EQ(r.value(QStringLiteral("act")).toString(), QStringLiteral("go"));
}
