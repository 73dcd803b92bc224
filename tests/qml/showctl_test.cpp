#include "fakelogic.h"
#include "showctlfakes.h"

#include "qml/showcontrollogic.h"
#include "qml/stepclock.h"
#include "qml/timecodelogic.h"

#include <gtest/gtest.h>

#include <QJSEngine>

#include <cmath>

using showctlfakes::Fake;
using showctlfakes::showLog;

namespace
{

struct Rig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake cue{QStringLiteral("cue"), &journal};
    Fake project{QStringLiteral("project"), &journal};
    Fake onair{QStringLiteral("onair"), &journal};
    Fake cuelist{QStringLiteral("cuelist"), &journal};
    Fake xfadeTimer{QStringLiteral("xfadeTimer"), &journal};
    Fake matrix{QStringLiteral("matrix"), &journal};
    Fake outputs{QStringLiteral("outputs"), &journal};
    Fake midi{QStringLiteral("midi"), &journal};
    Fake ledosc{QStringLiteral("ledosc"), &journal};
    Fake fmt{QStringLiteral("fmt"), &journal};
    Fake net{QStringLiteral("net"), &journal};
    Fake presenter{QStringLiteral("OutputPresenter"), &journal};
    Fake compositor{QStringLiteral("CompositorEngine"), &journal};
    Fake audio{QStringLiteral("AudioEngine"), &journal};
    TimecodeLogic tcs;
    StepClock clock;
    ShowControlLogic sc;

    Rig()
    {
        qmlTestApplication();
        win.with("project", QVariant::fromValue<QObject *>(&project))
            .with("matrix", QVariant::fromValue<QObject *>(&matrix))
            .with("outputs", QVariant::fromValue<QObject *>(&outputs))
            .with("midi", QVariant::fromValue<QObject *>(&midi))
            .with("ledosc", QVariant::fromValue<QObject *>(&ledosc))
            .with("fmt", QVariant::fromValue<QObject *>(&fmt))
            .with("net", QVariant::fromValue<QObject *>(&net))
            .with("tcs", QVariant::fromValue<QObject *>(&tcs))
            .with("showLocked", false)
            .with("audioMuted", false)
            .with("audioPreMute", 1.0);
        cue.with("onair", QVariant::fromValue<QObject *>(&onair))
            .with("cuelist", QVariant::fromValue<QObject *>(&cuelist))
            .with("editMode", false)
            .with("mirrorHold", true)
            .with("airMuted", false)
            .with("hasLiveAir", false);
        onair.with("xfadeTimer", QVariant::fromValue<QObject *>(&xfadeTimer))
            .with("transitioning", true)
            .with("xfade", 0.4)
            .with("deck0Ph", 3.0)
            .with("deck1Ph", 4.0)
            .with("progLayerCue", 2)
            .with("progLive", 1)
            .with("airGen", 5)
            .with("progRev", 9);
        cuelist.with("curCue", -1).with("tlOrphanWork", false);
        matrix.with("stopAllInputsBack", false).with("mxFadeState", QVariantMap());
        outputs.with("outRev", 0);
        project.with("tlAskOpen", false).with("tlAskThen", QString());
        audio.with("master", 1.0);
        fmt.answer = [](const QString &, const QVariantList &args) {
            return QVariant(QStringLiteral("1-0") + QString::number(args.value(0).toInt() + 1));
        };
        sc.setService(QStringLiteral("OutputPresenter"), &presenter);
        sc.setService(QStringLiteral("CompositorEngine"), &compositor);
        sc.setService(QStringLiteral("AudioEngine"), &audio);
        sc.setService(QStringLiteral("MidiRouter"), nullptr);
        sc.useClock(&clock);
        sc.setWin(&win);
        sc.setCue(&cue);
        tcs.setProperty("win", QVariant::fromValue<QObject *>(&win));
        journal.clear();
    }
};

constexpr double eps = 1e-9;

} // namespace

// Limit pairs requested, the pair that is kept.
TEST(ShowCtl, MasterLimitsAreKeptInShape)
{
    struct Case {
        QVariant lo, hi;
        double wantLo, wantHi;
    };
    const Case cases[] = {
        {0.5, 0.505, 0.495, 0.505},
        {0.005, 0.0, 0.005, 0.015},
        {0.3, 0.3, 0.29, 0.3},
        {-1.0, 2.0, 0.0, 1.0},
        {0.12345, 0.6789, 0.123, 0.679},
        {0.0, 0.004, 0.0, 0.01},
        {QStringLiteral("0.2"), QStringLiteral("0.8"), 0.2, 0.8},
    };
    for (const Case &c : cases) {
        Rig r;
        r.sc.setMasterLimits(QStringLiteral("video"), c.lo, c.hi);
        EXPECT_NEAR(r.sc.property("vidLimLo").toDouble(), c.wantLo, eps) << c.lo.toString().toStdString();
        EXPECT_NEAR(r.sc.property("vidLimHi").toDouble(), c.wantHi, eps) << c.hi.toString().toStdString();
        // The audio pair is a separate pair.
        EXPECT_EQ(r.sc.property("audLimLo").toDouble(), 0.0);
        EXPECT_EQ(r.sc.property("audLimHi").toDouble(), 1.0);
    }
}

TEST(ShowCtl, LimitsThatAreNotNumbersChangeNothing)
{
    Rig r;
    r.sc.setMasterLimits(QStringLiteral("audio"), 0.2, 0.7);
    r.sc.setMasterLimits(QStringLiteral("audio"), QStringLiteral("loud"), 0.9);
    r.sc.setMasterLimits(QStringLiteral("audio"), 0.1, QVariant());
    EXPECT_NEAR(r.sc.property("audLimLo").toDouble(), 0.2, eps);
    EXPECT_NEAR(r.sc.property("audLimHi").toDouble(), 0.7, eps);
}

TEST(ShowCtl, FaderTravelSpansTheLimits)
{
    Rig r;
    r.sc.setMasterLimits(QStringLiteral("video"), 0.2, 0.8);
    struct Case {
        QVariant travel;
        double level;
    };
    const Case cases[] = {{1.0, 0.8}, {0.0, 0.2}, {0.5, 0.5}, {2.0, 0.8}, {-1.0, 0.2}, {QStringLiteral("x"), 0.2}};
    for (const Case &c : cases)
        EXPECT_NEAR(r.sc.masterFromTravel(QStringLiteral("video"), c.travel), c.level, eps);
    EXPECT_NEAR(r.sc.masterToTravel(QStringLiteral("video"), 0.5), 0.5, eps);
    EXPECT_NEAR(r.sc.masterToTravel(QStringLiteral("video"), 0.9), 1.0, eps);
    EXPECT_NEAR(r.sc.masterToTravel(QStringLiteral("video"), 0.1), 0.0, eps);
    // The audio pair is still the full range.
    EXPECT_NEAR(r.sc.masterFromTravel(QStringLiteral("audio"), 0.25), 0.25, eps);
}

TEST(ShowCtl, LevelsAreClampedToTheLimitsAndReachThePresenter)
{
    Rig r;
    r.sc.setMasterLimits(QStringLiteral("video"), 0.2, 0.8);
    EXPECT_NEAR(r.sc.videoMaster(), 0.8, eps); // 1.0 came down to the new upper limit
    r.sc.setVideoMaster(0.05);
    EXPECT_NEAR(r.sc.videoMaster(), 0.2, eps);
    r.sc.setVideoMaster(QStringLiteral("nope"));
    EXPECT_NEAR(r.sc.videoMaster(), 0.2, eps);
    EXPECT_TRUE(r.journal.contains(QStringLiteral("OutputPresenter.setMasterVideo(0.2)")));
    EXPECT_TRUE(r.journal.contains(QStringLiteral("ledosc.midiLedsDirty()")));

    r.sc.setMasterLimits(QStringLiteral("audio"), 0.1, 0.6);
    EXPECT_NEAR(r.audio.property("master").toDouble(), 0.6, eps);
    r.sc.setAudioMaster(0.0);
    EXPECT_NEAR(r.audio.property("master").toDouble(), 0.1, eps);
}

TEST(ShowCtl, RaisingTheLowerLimitDuringBlackoutMovesOnlyTheReturnLevel)
{
    Rig r;
    r.sc.setVideoMaster(0.4);
    r.sc.setMasterLimits(QStringLiteral("video"), 0.5, 1.0);
    EXPECT_NEAR(r.sc.videoMaster(), 0.5, eps);

    r.sc.setVideoMaster(0.6);
    r.sc.toggleBlackout();
    EXPECT_EQ(r.sc.videoMaster(), 0.0);
    r.sc.setMasterLimits(QStringLiteral("video"), 0.7, 1.0);
    EXPECT_EQ(r.sc.videoMaster(), 0.0);
    EXPECT_NEAR(r.sc.property("preBlackoutMaster").toDouble(), 0.7, eps);
}

TEST(ShowCtl, BlackoutGoesToZeroBelowTheLimitAndComesBackClamped)
{
    Rig r;
    r.sc.setMasterLimits(QStringLiteral("video"), 0.3, 1.0);
    r.sc.setVideoMaster(0.9);
    r.sc.toggleBlackout();
    EXPECT_TRUE(r.sc.property("blackout").toBool());
    EXPECT_EQ(r.sc.videoMaster(), 0.0);
    EXPECT_NEAR(r.sc.property("preBlackoutMaster").toDouble(), 0.9, eps);
    r.sc.setMasterLimits(QStringLiteral("video"), 0.3, 0.6);
    r.sc.toggleBlackout();
    EXPECT_FALSE(r.sc.property("blackout").toBool());
    EXPECT_NEAR(r.sc.videoMaster(), 0.6, eps);
    EXPECT_EQ(r.journal.filter(QStringLiteral("logShowEvent")),
              (QStringList{showLog(QStringLiteral("BLACKOUT ON")), showLog(QStringLiteral("BLACKOUT OFF"))}));

    // A master move during the blackout lights the outputs, the blackout stays engaged.
    r.sc.toggleBlackout();
    r.sc.setVideoMaster(0.5);
    EXPECT_NEAR(r.sc.videoMaster(), 0.5, eps);
    EXPECT_TRUE(r.sc.property("blackout").toBool());
}

TEST(ShowCtl, LimitChangesLogOneLineAfterTheyRest)
{
    Rig r;
    QmlLogCapture log;
    r.sc.setMasterLimits(QStringLiteral("video"), 0.2, 0.8);
    r.clock.advance(400);
    r.sc.setMasterLimits(QStringLiteral("audio"), 0.105, 0.5);
    r.clock.advance(599);
    EXPECT_TRUE(log.matching(QStringLiteral("[master]")).isEmpty());
    r.clock.advance(1);
    EXPECT_EQ(log.matching(QStringLiteral("[master]")),
              QStringList{QStringLiteral("[master] limits VIDEO 20-80 % · AUDIO 11-50 %")});
    // The same limits again are no change and log nothing.
    r.sc.setMasterLimits(QStringLiteral("video"), 0.2, 0.8);
    r.clock.advance(1000);
    EXPECT_EQ(log.matching(QStringLiteral("[master]")).size(), 1);
}

TEST(ShowCtl, MasterLimitsFromTheShow)
{
    Rig r;
    r.sc.applyMasterLimFromProject(QVariantMap{
        {QStringLiteral("masterLim"), QVariantMap{{QStringLiteral("v"), QVariantList{0.1, 0.9}},
                                                  {QStringLiteral("a"), QVariantList{0.2}}}}});
    EXPECT_NEAR(r.sc.property("vidLimLo").toDouble(), 0.1, eps);
    EXPECT_NEAR(r.sc.property("vidLimHi").toDouble(), 0.9, eps);
    EXPECT_EQ(r.sc.property("audLimLo").toDouble(), 0.0);
    EXPECT_EQ(r.sc.property("audLimHi").toDouble(), 1.0);
    // Pairs whose entries are not numbers leave the earlier limits; an empty show resets.
    r.sc.applyMasterLimFromProject(QVariantMap{
        {QStringLiteral("masterLim"), QVariantMap{{QStringLiteral("v"), QVariantList{QStringLiteral("a"), 1}}}}});
    EXPECT_NEAR(r.sc.property("vidLimLo").toDouble(), 0.1, eps);
    r.sc.applyMasterLimFromProject(QVariantMap());
    EXPECT_EQ(r.sc.property("vidLimLo").toDouble(), 0.0);
    EXPECT_EQ(r.sc.property("vidLimHi").toDouble(), 1.0);
}

TEST(ShowCtl, SpeedLaw)
{
    Rig r;
    struct Case {
        QVariant travel;
        double snapped;
    };
    const Case cases[] = {{0.49, 1.0},  {0.485, 0.97}, {0.48, 0.96}, {0.5049, 1.0}, {0.505, 1.03},
                          {0.75, 2.5},  {1.0, 4.0},    {0.0, 0.0},   {0.25, 0.5},   {5.0, 4.0},
                          {-2.0, 0.0},  {QStringLiteral("fast"), 0.0}};
    for (const Case &c : cases)
        EXPECT_NEAR(r.sc.speedFromFaderSnap(c.travel), c.snapped, 1e-9) << c.travel.toString().toStdString();
    EXPECT_NEAR(r.sc.speedFromFader(0.49), 0.98, eps);
    EXPECT_NEAR(r.sc.faderFromSpeed(2.5), 0.75, eps);
    EXPECT_NEAR(r.sc.faderFromSpeed(0.5), 0.25, eps);
    EXPECT_NEAR(r.sc.faderFromSpeed(9.0), 1.0, eps);
    for (double t = 0; t <= 1.0; t += 0.0625)
        EXPECT_NEAR(r.sc.faderFromSpeed(r.sc.speedFromFader(t)), t, 1e-12);
}

TEST(ShowCtl, SpeedReachesBothEnginesAndTheControllers)
{
    Rig r;
    r.sc.setShowSpeed(2.5);
    EXPECT_EQ(r.journal, (QStringList{QStringLiteral("CompositorEngine.setGlobalSpeed(2.5)"),
                                      QStringLiteral("AudioEngine.setGlobalSpeed(2.5)"),
                                      QStringLiteral("ledosc.midiLedsDirty()")}));
}

TEST(ShowCtl, CrossFadeStep)
{
    Rig r;
    struct Case {
        double x, dt, dur, sp, want;
    };
    const Case cases[] = {
        {0.5, 0.008, 0.0, 1.0, 0.66},  {0.5, 0.008, 0.0, 0.0, 0.5},  {0.0, 0.5, 1.0, 2.0, 1.0},
        {0.2, -1.0, 1.0, 1.0, 0.2},    {0.2, 0.1, 1.0, -3.0, 0.2},   {0.9, 1.0, 1.0, 1.0, 1.0},
        {0.0, 0.25, 2.0, 1.0, 0.125},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(r.sc.xfadeStep(c.x, c.dt, c.dur, c.sp), c.want, 1e-12);
}

TEST(ShowCtl, StopAllRunsQuietlyAndInOrder)
{
    Rig r;
    QJSEngine engine;
    QJSEngine::setObjectOwnership(&r.sc, QJSEngine::CppOwnership);
    engine.newQObject(&r.sc);
    r.tcs.setProperty("chase", true);
    r.tcs.setProperty("showClock", 42.0);
    r.tcs.setProperty("clockRun", true);
    r.cuelist.setProperty("curCue", 3);
    QStringList flashes;
    QObject::connect(&r.sc, &ShowControlLogic::transportFlash, [&](const QString &a) { flashes << a; });
    QmlLogCapture log;

    r.sc.stopAllShow();

    const QStringList want = {
        QStringLiteral("project.docQuietly()"),
        showLog(QStringLiteral("STOP ALL")),
        QStringLiteral("midi.midiRepeatStopAll()"),
        QStringLiteral("matrix.midiRouteEndAll()"),
        QStringLiteral("xfadeTimer.stop()"),
        QStringLiteral("onair.stopDeck(0)"),
        QStringLiteral("onair.stopDeck(1)"),
        QStringLiteral("onair.bumpDeckEpoch(0)"),
        QStringLiteral("onair.bumpDeckEpoch(1)"),
        QStringLiteral("matrix.pushPinnedInputs()"),
        QStringLiteral("project.commitEditorToCue()"),
        QStringLiteral("cuelist.toScratch()"),
        QStringLiteral("project.docQuietly end"),
    };
    EXPECT_EQ(r.journal.filter(QStringLiteral("ioTouched")).size(), 0);
    EXPECT_EQ(r.journal, want);
    EXPECT_EQ(flashes, QStringList{QStringLiteral("stop")});
    EXPECT_FALSE(r.onair.property("transitioning").toBool());
    EXPECT_EQ(r.onair.property("xfade").toDouble(), 0.0);
    EXPECT_EQ(r.onair.property("deck0Ph").toDouble(), 0.0);
    EXPECT_EQ(r.onair.property("deck1Ph").toDouble(), 0.0);
    EXPECT_EQ(r.onair.property("progLayerCue").toInt(), -1);
    EXPECT_EQ(r.onair.property("progLive").toInt(), -1);
    EXPECT_EQ(r.onair.property("airGen").toInt(), 6);
    EXPECT_EQ(r.onair.property("progRev").toInt(), 10);
    EXPECT_FALSE(r.cue.property("mirrorHold").toBool());
    EXPECT_TRUE(r.cue.property("airMuted").toBool());
    EXPECT_TRUE(r.sc.stopAllHold());
    EXPECT_EQ(r.outputs.property("outRev").toInt(), 1);
    EXPECT_FALSE(r.tcs.chase());
    EXPECT_FALSE(r.tcs.tcChase());
    EXPECT_EQ(r.tcs.property("showClock").toDouble(), 0.0);
    EXPECT_FALSE(r.tcs.property("clockRun").toBool());
    EXPECT_EQ(log.matching(QStringLiteral("[stopall]")),
              QStringList{QStringLiteral("[stopall] live inputs released, MATRIX routes suspended - back on the next GO or a MATRIX action")});
}

TEST(ShowCtl, SecondStopAllReleasesInputsOnlyOnceUnlessARefreshReopenedThem)
{
    Rig r;
    r.sc.stopAllShowNow();
    r.sc.stopAllShowNow();
    EXPECT_EQ(r.journal.filter(QStringLiteral("pushPinnedInputs")).size(), 1);
    EXPECT_EQ(r.outputs.property("outRev").toInt(), 1);
    r.matrix.setProperty("stopAllInputsBack", true);
    r.sc.stopAllShowNow();
    EXPECT_EQ(r.journal.filter(QStringLiteral("pushPinnedInputs")).size(), 2);
    EXPECT_FALSE(r.matrix.property("stopAllInputsBack").toBool());

    // The next GO brings the routes and the inputs back, once.
    QmlLogCapture log;
    r.journal.clear();
    r.sc.stopAllRelease(QStringLiteral("GO"));
    r.sc.stopAllRelease(QStringLiteral("GO"));
    EXPECT_FALSE(r.sc.stopAllHold());
    EXPECT_EQ(r.journal, QStringList{QStringLiteral("matrix.pushPinnedInputs()")});
    EXPECT_EQ(r.outputs.property("outRev").toInt(), 3);
    EXPECT_EQ(log.matching(QStringLiteral("[stopall]")),
              QStringList{QStringLiteral("[stopall] inputs held open again and MATRIX routes back (GO)")});
}

// What STOP ALL does to the editor, by editor state.
TEST(ShowCtl, StopAllEditorStage)
{
    struct Case {
        const char *name;
        bool editMode;
        int curCue;
        bool orphan;
        bool mirrorOnly;
        bool locked;
        QStringList want;
    };
    const Case cases[] = {
        {"edit mode", true, 2, true, false, false, {}},
        {"cue open", false, 2, false, false, false,
         {QStringLiteral("project.commitEditorToCue()"), QStringLiteral("cuelist.toScratch()")}},
        {"orphan work", false, -1, true, false, false,
         {QStringLiteral("net.netMirrorOnly()"), QStringLiteral("project.tlAskArm(stopall,none)")}},
        {"orphan work, mirror", false, -1, true, true, false,
         {QStringLiteral("net.netMirrorOnly()"), QStringLiteral("cuelist.toScratch()")}},
        {"orphan work, locked", false, -1, true, false, true, {QStringLiteral("net.netMirrorOnly()")}},
        {"scratch", false, -1, false, false, false, {QStringLiteral("cuelist.toScratch()")}},
    };
    for (const Case &c : cases) {
        Rig r;
        r.cue.setProperty("editMode", c.editMode);
        r.cuelist.setProperty("curCue", c.curCue);
        r.cuelist.setProperty("tlOrphanWork", c.orphan);
        r.net.answers.insert(QStringLiteral("netMirrorOnly"), c.mirrorOnly);
        r.win.setProperty("showLocked", c.locked);
        r.sc.stopAllShowNow();
        QStringList editor;
        for (const QString &line : r.journal)
            if (line.startsWith(QLatin1String("project.")) || line.startsWith(QLatin1String("cuelist.")) ||
                line.startsWith(QLatin1String("net.")))
                editor << line;
        EXPECT_EQ(editor, c.want) << c.name;
    }
}

TEST(ShowCtl, StopAllCancelsOnlyAGoQuestion)
{
    for (const char *reason : {"go", "gosave", "newcue"}) {
        Rig r;
        r.project.setProperty("tlAskOpen", true);
        r.project.setProperty("tlAskThen", QString::fromLatin1(reason));
        r.cue.setProperty("editMode", true);
        r.sc.stopAllShowNow();
        EXPECT_EQ(r.journal.contains(QStringLiteral("project.tlAskCancel()")),
                  QLatin1String(reason) != QLatin1String("newcue"))
            << reason;
    }
}

TEST(ShowCtl, MatrixRoutesKeepTheEngineAwake)
{
    Rig r;
    EXPECT_FALSE(r.sc.engineAwake());
    r.matrix.setProperty("mxFadeState", QVariantMap{{QStringLiteral("s1"), 1}});
    r.sc.refreshLiveRoutes();
    EXPECT_TRUE(r.sc.mxLiveRoutes());
    EXPECT_TRUE(r.sc.engineAwake());
    r.sc.stopAllShowNow();
    EXPECT_FALSE(r.sc.mxLiveRoutes());
    r.cue.setProperty("hasLiveAir", true);
    r.sc.refreshLiveRoutes();
    EXPECT_TRUE(r.sc.engineAwake());
}
