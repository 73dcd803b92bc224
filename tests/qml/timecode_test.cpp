#include "fakelogic.h"
#include "showctlfakes.h"

#include "qml/stepclock.h"
#include "qml/timecodelogic.h"

#include <gtest/gtest.h>

using showctlfakes::Fake;
using showctlfakes::showLog;

namespace
{

struct TcRig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake showctl{QStringLiteral("showctl"), &journal};
    Fake config{QStringLiteral("config"), &journal};
    Fake ltc{QStringLiteral("LtcReader"), &journal};
    Fake mtc{QStringLiteral("MtcReader"), &journal};
    Fake router{QStringLiteral("MidiRouter"), &journal};
    StepClock clock;
    TimecodeLogic tcs;

    TcRig()
    {
        qmlTestApplication();
        win.with("showctl", QVariant::fromValue<QObject *>(&showctl))
            .with("config", QVariant::fromValue<QObject *>(&config));
        ltc.with("running", false).with("state", 0).with("seconds", 0.0);
        mtc.with("running", false).with("state", 0).with("seconds", 0.0);
        tcs.setService(QStringLiteral("LtcReader"), &ltc);
        tcs.setService(QStringLiteral("MtcReader"), &mtc);
        tcs.setService(QStringLiteral("MidiRouter"), &router);
        tcs.setService(QStringLiteral("Ui"), nullptr);
        tcs.useClock(&clock);
        tcs.setLocalClock([] { return 3600.0 * 14 + 61.5; });
        tcs.setProperty("win", QVariant::fromValue<QObject *>(&win));
    }
};

} // namespace

// Each mode sets the chase flags it is made of, and reads back as itself.
TEST(Timecode, ModesAndTheirFlags)
{
    struct Case {
        QVariant m;
        int mode;
        bool chase, tcChase, local;
        int source;
        const char *name;
    };
    const Case cases[] = {
        {0, 0, false, false, false, 1, "OFF"},   {1, 1, true, false, false, 1, "SHOW"},
        {2, 2, false, true, false, 1, "LTC"},    {3, 3, false, true, false, 2, "MTC"},
        {4, 4, true, false, true, 1, "LOCAL"},   {7, 3, false, true, false, 2, "MTC"},
        {1.4, 1, true, false, false, 1, "SHOW"}, {QStringLiteral("x"), 0, false, false, false, 1, "OFF"},
    };
    for (const Case &c : cases) {
        TcRig r;
        r.tcs.tcSetMode(4); // every mode is also reached from LOCAL
        r.tcs.tcSetMode(c.m);
        EXPECT_EQ(r.tcs.tcMode(), c.mode) << c.m.toString().toStdString();
        EXPECT_EQ(r.tcs.chase(), c.chase) << c.m.toString().toStdString();
        EXPECT_EQ(r.tcs.tcChase(), c.tcChase);
        EXPECT_EQ(r.tcs.tcLocal(), c.local);
        if (c.tcChase) {
            EXPECT_EQ(r.tcs.property("tcSource").toInt(), c.source);
        }
        EXPECT_EQ(r.tcs.tcModeName(r.tcs.tcMode()), QLatin1String(c.name));
    }
    TcRig r;
    EXPECT_EQ(r.tcs.tcModeName(9), QStringLiteral("OFF"));
    EXPECT_EQ(r.tcs.tcModeColor(2).toString(), QStringLiteral("#3cc8ec"));
    EXPECT_EQ(r.tcs.tcModeBg(4).toString(), QStringLiteral("#1d1435"));
}

TEST(Timecode, ExternalModesStartTheirReaders)
{
    TcRig r;
    r.tcs.setProperty("ltcDevId", QStringLiteral("hw:2"));
    r.tcs.tcSetMode(2);
    EXPECT_TRUE(r.journal.contains(QStringLiteral("LtcReader.start(hw:2)")));
    r.journal.clear();
    r.tcs.tcSetMode(3); // no MTC port found: nothing to open
    EXPECT_TRUE(r.journal.filter(QStringLiteral("startMtc")).isEmpty());
    r.tcs.tcSetMode(0);
    r.tcs.setProperty("mtcDevId", 2);
    r.tcs.tcSetMode(3);
    EXPECT_TRUE(r.journal.contains(QStringLiteral("showctl.startMtc(2)")));
    r.journal.clear();
    r.mtc.setProperty("running", true);
    r.tcs.tcSetMode(0);
    r.tcs.tcSetMode(3);
    EXPECT_TRUE(r.journal.filter(QStringLiteral("startMtc")).isEmpty());
}

TEST(Timecode, CycleGoesRound)
{
    TcRig r;
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        r.tcs.tcCycle();
        seen << r.tcs.tcMode();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 4, 0, 1}));
    r.tcs.setProperty("tcSource", 2);
    r.tcs.tcCycle();
    EXPECT_EQ(r.tcs.tcMode(), 3); // SHOW goes on to the last external source
    r.tcs.tcCycle();
    EXPECT_EQ(r.tcs.tcMode(), 4);
}

TEST(Timecode, ToggleReturnsToTheLastKindOfChase)
{
    TcRig r;
    r.tcs.tcSetMode(2);
    EXPECT_TRUE(r.tcs.property("tcPrefExt").toBool());
    r.tcs.tcToggle();
    EXPECT_EQ(r.tcs.tcMode(), 0);
    r.tcs.tcToggle(); // the LTC reader does not run: internal chase instead
    EXPECT_EQ(r.tcs.tcMode(), 1);
    EXPECT_FALSE(r.tcs.property("tcPrefExt").toBool());

    r.tcs.tcSetMode(2);
    r.tcs.tcToggle();
    r.ltc.setProperty("running", true);
    r.tcs.tcToggle();
    EXPECT_EQ(r.tcs.tcMode(), 2);
}

TEST(Timecode, LocalKeepsTheShowClockAside)
{
    TcRig r;
    r.tcs.setProperty("showClock", 12.5);
    r.tcs.setProperty("clockWall", 999.0);
    r.tcs.setProperty("chaseLastTarget", 4);
    r.tcs.setProperty("chaseLastInWin", true);
    r.tcs.tcSetMode(4);
    EXPECT_DOUBLE_EQ(r.tcs.property("showClock").toDouble(), 3600.0 * 14 + 61.5);
    EXPECT_EQ(r.tcs.property("clockWall").toDouble(), 0.0);
    EXPECT_EQ(r.tcs.property("chaseLastTarget").toInt(), -2);
    EXPECT_FALSE(r.tcs.property("chaseLastInWin").toBool());
    r.tcs.tcSetMode(0);
    EXPECT_DOUBLE_EQ(r.tcs.property("showClock").toDouble(), 12.5);
    // Turning chase off ends LOCAL too, with the same restore.
    r.tcs.tcSetMode(4);
    r.tcs.setChase(false);
    EXPECT_FALSE(r.tcs.tcLocal());
    EXPECT_DOUBLE_EQ(r.tcs.property("showClock").toDouble(), 12.5);
}

TEST(Timecode, SwitchingChaseForgetsTheTargetAndTouchesTheShowIo)
{
    TcRig r;
    for (int mode : {1, 0, 2, 0}) {
        r.tcs.setProperty("chaseLastTarget", 3);
        r.tcs.setProperty("chaseLastInWin", true);
        r.journal.clear();
        r.tcs.tcSetMode(mode);
        EXPECT_EQ(r.tcs.property("chaseLastTarget").toInt(), -2) << mode;
        EXPECT_FALSE(r.tcs.property("chaseLastInWin").toBool());
        EXPECT_FALSE(r.journal.filter(QStringLiteral("showctl.ioTouched")).isEmpty()) << mode;
    }
}

// Whether the clock that cues chase is moving, by mode and reader state.
TEST(Timecode, Advancing)
{
    struct Case {
        int mode;
        bool clockRun;
        int readerState;
        bool want;
    };
    const Case cases[] = {
        {0, false, 2, false}, {0, true, 0, true},  {1, false, 0, false}, {1, true, 0, true},
        {2, true, 0, false},  {2, false, 1, true}, {2, false, 2, true},  {3, false, 1, true},
        {4, false, 0, true},
    };
    for (const Case &c : cases) {
        TcRig r;
        r.tcs.tcSetMode(c.mode);
        r.tcs.setProperty("clockRun", c.clockRun);
        r.ltc.setProperty("state", c.readerState);
        r.mtc.setProperty("state", c.readerState);
        EXPECT_EQ(r.tcs.tcAdvancing(), c.want) << c.mode << " " << c.clockRun << " " << c.readerState;
    }
    TcRig r;
    r.tcs.tcSetMode(3);
    r.mtc.setProperty("seconds", 3600.0);
    r.ltc.setProperty("seconds", 10.0);
    EXPECT_EQ(r.tcs.tcExtSeconds(), 3600.0);
    r.mtc.setProperty("state", 1);
    EXPECT_EQ(r.tcs.tcState(), 1);
}

TEST(Timecode, MtcOutStartsStopsAndIsLogged)
{
    TcRig r;
    r.tcs.setProperty("mtcOutDev", QStringLiteral("Port 1"));
    r.tcs.setProperty("mtcOutFps", 30);
    r.tcs.setProperty("showClock", 5.0);
    r.tcs.setMtcOut(true);
    EXPECT_EQ(r.journal, (QStringList{QStringLiteral("showctl.ioTouched()"), QStringLiteral("config.saveConfig()"),
                                      QStringLiteral("MidiRouter.mtcStart(Port 1,30,false,5)"),
                                      showLog(QStringLiteral("MTC OUT ON"), QStringLiteral("Port 1 @30"))}));
    r.journal.clear();
    r.tcs.setMtcOut(false);
    EXPECT_EQ(r.journal, (QStringList{QStringLiteral("showctl.ioTouched()"), QStringLiteral("config.saveConfig()"),
                                      QStringLiteral("MidiRouter.mtcStop()"), showLog(QStringLiteral("MTC OUT OFF"))}));
    r.journal.clear();
    r.tcs.setProperty("mtcOutDev", QString());
    r.tcs.setProperty("mtcOutOn", true);
    r.tcs.applyMtcOut(); // on, but no port chosen
    EXPECT_EQ(r.journal.filter(QStringLiteral("MidiRouter")), QStringList{QStringLiteral("MidiRouter.mtcStop()")});
}

// The once-a-second drift check: generator position against the show clock.
TEST(Timecode, MtcOutDriftCorrection)
{
    struct Case {
        QString now;
        double clock;
        bool seeks;
    };
    const Case cases[] = {
        {QStringLiteral("00:00:10:00"), 10.0, false},
        {QStringLiteral("00:00:10:02"), 10.0, false}, // exactly two frames
        {QStringLiteral("00:00:10:03"), 10.0, true},
        {QStringLiteral("01:00:00:00"), 0.0, true},
        {QStringLiteral("00:10:00"), 0.0, false}, // not four fields
        {QString(), 0.0, false},
    };
    for (const Case &c : cases) {
        TcRig r;
        r.router.answers.insert(QStringLiteral("mtcNow"), c.now);
        r.tcs.setProperty("mtcOutFps", 25);
        r.tcs.setProperty("showClock", c.clock);
        r.tcs.setProperty("mtcOutOn", true);
        r.journal.clear();
        r.clock.advance(999);
        EXPECT_TRUE(r.journal.isEmpty());
        r.clock.advance(1);
        EXPECT_EQ(r.journal.contains(QStringLiteral("MidiRouter.mtcSeek(%1)").arg(c.clock)), c.seeks)
            << c.now.toStdString();
    }
    // The check stops with MTC out.
    TcRig r;
    r.router.answers.insert(QStringLiteral("mtcNow"), QStringLiteral("01:00:00:00"));
    r.tcs.setProperty("mtcOutOn", true);
    r.tcs.setProperty("mtcOutOn", false);
    r.journal.clear();
    r.clock.advance(5000);
    EXPECT_TRUE(r.journal.filter(QStringLiteral("mtcNow")).isEmpty());
}
