#include "fakelogic.h"

#include "qml/lifecyclelogic.h"
#include "qml/stepclock.h"
#include "services/rowmodel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{

QObject *asObject(QObject *o)
{
    return o;
}

// The main window with its logic objects and the native services as fakes, on a fake clock;
// every call lands in the journal with the clock's time in front.
struct Start {
    explicit Start(const QStringList &missing = {})
    {
        qmlTestApplication();
        lifecycle.useClock(&clock);
        lifecycle.setQuitAction([this] { ++quits; });
        lifecycle.setProperty("win", QVariant::fromValue(asObject(&win)));
        lifecycle.setProperty("cue", QVariant::fromValue(asObject(&cue)));
        displays.setSchema({{QStringLiteral("name"), QString()}, {QStringLiteral("open"), false}});
        displays.append({{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("open"), true}});
        displays.append({{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("open"), true}});
        lifecycle.setProperty("outDisplays", QVariant::fromValue(asObject(&displays)));
        win.stamp = stamp();
        win.setProperty("currentTab", -1);
        win.setProperty("projectDir", QStringLiteral("/shows/gala"));
        // What the main window declares for these steps.
        for (const char *flag : {"gateQuitAttempted", "gateInhibitQuit", "closeConfirmed", "closeAskOpen"})
            win.setProperty(flag, false);
        win.setProperty("setupCat", 0);
        for (const char *name : {"project", "config", "matrix", "ai", "ledosc", "showctl", "tcs",
                                 "net", "outputs", "cuelist"}) {
            if (missing.contains(QLatin1String(name)))
                continue;
            add(name)->stamp = stamp();
            if (qstrcmp(name, "cuelist") == 0)
                cue.setProperty(name, QVariant::fromValue(asObject(logic.at(name).get())));
            else
                win.setProperty(name, QVariant::fromValue(asObject(logic.at(name).get())));
        }
        for (const char *name : {"AudioEngine", "MidiRouter", "SplashCtl", "OutputPresenter"}) {
            if (missing.contains(QLatin1String(name)))
                continue;
            add(name)->stamp = stamp();
            lifecycle.setService(QLatin1String(name), logic.at(name).get());
        }
        if (auto it = logic.find("config"); it != logic.end()) {
            it->second->setProperty("restoreUiOnStartup", true);
            it->second->setProperty("showLauncherOnStartup", true);
            it->second->setProperty("launcherOpen", false);
            it->second->setProperty("diagLog", false);
        }
    }

    FakeLogic *add(const char *name)
    {
        logic[name] = std::make_unique<FakeLogic>(QLatin1String(name), &journal);
        return logic[name].get();
    }
    FakeLogic &operator[](const char *name) { return *logic.at(name); }
    std::function<QString()> stamp()
    {
        return [this] { return QString::number(clock.nowMs()) + QLatin1Char(' '); };
    }
    QStringList at(double ms) const
    {
        return journal.filter(QRegularExpression(QStringLiteral("^%1 ").arg(ms)));
    }

    StepClock clock;
    QStringList journal;
    FakeLogic win{QStringLiteral("win"), &journal};
    QObject cue;
    RowModel displays;
    std::map<std::string, std::unique_ptr<FakeLogic>> logic;
    LifecycleLogic lifecycle;
    int quits = 0;
};

} // namespace

// Nine start steps 90 ms apart move the splash; then the warm-up shows CUE EDITOR, OUTPUTS and
// MATRIX 130 ms apart, ends on SHOW, and the window is revealed 320 ms later.
TEST(Lifecycle, StartStepsFollowTheirSchedule)
{
    Start start;
    start.lifecycle.initStepTimer()->start();
    start.clock.advance(89);
    EXPECT_TRUE(start.journal.isEmpty());

    const QList<QStringList> steps{
        {"project.ensureGlobalDirs()"},
        {"config.loadConfig()"},
        {"project.newProject()"},
        {"AudioEngine.start()"},
        {"MidiRouter.start()", "ledosc.midiLedsDirty()", "showctl.applyMsc()", "tcs.applyMtcOut()"},
        {"matrix.applyDeckDeint()"},
        {"matrix.refreshLiveAll()"},
        {"ai.aiSetup()", "ai.mcpSetup()"},
        {"config.captureDefaultLayout()", "config.loadWorkspace()"},
    };
    for (qsizetype k = 0; k < steps.size(); ++k) {
        start.clock.advance(k == 0 ? 1 : 90);
        const double now = 90.0 * double(k + 1);
        QStringList expected;
        for (const QString &call : steps.at(k))
            expected.append(QStringLiteral("%1 %2").arg(now).arg(call));
        expected.append(QStringLiteral("%1 SplashCtl.setProgress(%2)").arg(now).arg(QString::number(double(k + 1) / 9.0, 'g', QLocale::FloatingPointShortest)));
        EXPECT_EQ(start.at(now), expected) << "step " << k + 1;
        EXPECT_EQ(start.lifecycle.property("_initI").toInt(), k + 1);
        EXPECT_DOUBLE_EQ(start.lifecycle.property("splashProgress").toDouble(), double(k + 1) / 9.0);
    }
    EXPECT_FALSE(start.lifecycle.property("startupDone").toBool());

    start.clock.advance(90);
    EXPECT_FALSE(start.lifecycle.initStepTimer()->running());
    EXPECT_EQ(start.at(900), (QStringList{"900 outputs.refreshSdiOutDevs()", "900 net.startupAsReceiver()",
                                          "900 config.applyWinGeom(true)", "900 project.purgeLegacyRecovery()"}));
    EXPECT_TRUE(start.lifecycle.property("startupDone").toBool());
    EXPECT_TRUE(start["config"].property("launcherOpen").toBool());

    for (const int tab : {1, 3, 2}) {
        EXPECT_NE(start.win.property("currentTab").toInt(), tab);
        start.clock.advance(130);
        EXPECT_EQ(start.win.property("currentTab").toInt(), tab);
    }
    start.clock.advance(129);
    EXPECT_EQ(start.win.property("currentTab").toInt(), 2);
    start.clock.advance(1);
    EXPECT_EQ(start.win.property("currentTab").toInt(), 0);
    EXPECT_FALSE(start.lifecycle.warmTabsStepTimer()->running());
    start.clock.advance(319);
    EXPECT_TRUE(start.at(1740).isEmpty());
    start.clock.advance(1);
    EXPECT_EQ(start.at(1740), QStringList{QStringLiteral("1740 SplashCtl.done()")});
    start.clock.advance(5000);
    EXPECT_FALSE(start.clock.anyScheduled());
}

// A step whose owner is not there is skipped silently; one that throws is logged with its index
// and the start goes on.
TEST(Lifecycle, MissingOwnersAreSkippedAndFailuresLogged)
{
    QmlLogCapture log;
    Start start({QStringLiteral("ai"), QStringLiteral("MidiRouter"), QStringLiteral("SplashCtl")});
    start["project"].throwing = {QStringLiteral("newProject")};
    start["config"].setProperty("restoreUiOnStartup", false);
    start.lifecycle.initStepTimer()->start();
    start.clock.advance(90 * 10 + 130 * 4 + 320);
    EXPECT_EQ(log.matching(QStringLiteral("[init]")),
              QStringList{QStringLiteral("[init] step 2 err: newProject failed")});
    EXPECT_EQ(start.lifecycle.property("_initI").toInt(), 9);
    EXPECT_TRUE(start.journal.contains(QStringLiteral("450 ledosc.midiLedsDirty()")));
    EXPECT_TRUE(start.journal.contains(QStringLiteral("360 AudioEngine.start()")));
    // With restore off the snapshot is still taken but the saved workspace is not applied.
    EXPECT_TRUE(start.journal.contains(QStringLiteral("810 config.captureDefaultLayout()")));
    EXPECT_TRUE(start.journal.filter(QStringLiteral("loadWorkspace")).isEmpty());
    EXPECT_EQ(start.win.property("currentTab").toInt(), 0);
    EXPECT_TRUE(start.lifecycle.property("startupDone").toBool());
}

// A backup or node that starts as a receiver ends on SETUP's multi-server section without the
// welcome screen; a node brings its outputs forward 1200 ms after the reveal unless its
// interface was lifted above them.
TEST(Lifecycle, ReceiverStartsOnSetup)
{
    for (const bool uiOnTop : {false, true}) {
        Start start;
        start["net"].answers.insert(QStringLiteral("startupAsReceiver"), true);
        start["net"].with("netEnabled", true).with("netRole", 3).with("netUiOnTop", uiOnTop);
        start.win.setProperty("setupCat", 0);
        start.lifecycle.finishStartup();
        EXPECT_FALSE(start["config"].property("launcherOpen").toBool());
        EXPECT_EQ(start.win.property("setupCat").toInt(), 4);
        EXPECT_TRUE(start.journal.contains(QStringLiteral("0 net.netReopenLastReceived()")));
        start.clock.advance(130 * 4);
        EXPECT_EQ(start.win.property("currentTab").toInt(), 5);
        start.clock.advance(320);
        EXPECT_TRUE(start.journal.contains(QStringLiteral("840 SplashCtl.done()")));
        start.clock.advance(1199);
        EXPECT_TRUE(start.journal.filter(QStringLiteral("activateOutputsOnMonitorOf")).isEmpty());
        start.clock.advance(1);
        EXPECT_EQ(start.journal.filter(QStringLiteral("2040 OutputPresenter.activateOutputsOnMonitorOf(win)")).size(),
                  uiOnTop ? 0 : 1);
    }
}

// Quitting hushes, closes, clears the session marker, switches the LEDs off and saves the
// workspace, then quits; a self-test that inhibits quitting only has the attempt recorded.
TEST(Lifecycle, QuitSteps)
{
    Start start;
    start.lifecycle.quitNow();
    EXPECT_EQ(start.journal, (QStringList{"0 AudioEngine.hushOutput(true)", "0 OutputPresenter.closeAll()",
                                          "0 project.sessionMarkerClear(/shows/gala)", "0 ledosc.midiLedsOff()",
                                          "0 config.saveWorkspace()"}));
    EXPECT_TRUE(start.win.property("closeConfirmed").toBool());
    EXPECT_TRUE(start.win.property("gateQuitAttempted").toBool());
    for (const QVariantMap &row : start.displays.rows())
        EXPECT_FALSE(row.value(QStringLiteral("open")).toBool());
    EXPECT_EQ(start.quits, 1);

    Start noRestore;
    noRestore["config"].setProperty("restoreUiOnStartup", false);
    noRestore.lifecycle.quitNow();
    EXPECT_TRUE(noRestore.journal.filter(QStringLiteral("saveWorkspace")).isEmpty());
    EXPECT_EQ(noRestore.quits, 1);

    Start inhibited;
    inhibited.win.setProperty("gateInhibitQuit", true);
    inhibited.lifecycle.quitNow();
    EXPECT_TRUE(inhibited.journal.isEmpty());
    EXPECT_TRUE(inhibited.win.property("gateQuitAttempted").toBool());
    EXPECT_FALSE(inhibited.win.property("closeConfirmed").toBool());
    EXPECT_EQ(inhibited.quits, 0);
}

// Saving before quitting: a failed save keeps everything open and playing, with the alert.
TEST(Lifecycle, SaveThenQuit)
{
    {
        Start start;
        start["project"].answers.insert(QStringLiteral("saveProjectToDir"), false);
        start.win.setProperty("closeAskOpen", true);
        start.lifecycle.saveThenQuit(false);
        EXPECT_EQ(start.journal.first(), QStringLiteral("0 project.saveProjectToDir(true)"));
        EXPECT_TRUE(start.journal.contains(QStringLiteral(
            "0 win.alertShow(Could not save the project to:\n/shows/gala\n\nThe show is NOT closed and "
            "your work is still here. Check the drive (disconnected, full or read-only), then save again.)")));
        EXPECT_TRUE(start.journal.filter(QStringLiteral("hushOutput")).isEmpty());
        EXPECT_FALSE(start.win.property("closeAskOpen").toBool());
        EXPECT_EQ(start.quits, 0);
    }
    {
        // Without a show logic nothing can be saved, so nothing quits.
        Start start({QStringLiteral("project")});
        start.lifecycle.saveThenQuit(true);
        EXPECT_EQ(start.quits, 0);
        EXPECT_EQ(start.journal.filter(QStringLiteral("win.alertShow")).size(), 1);
    }
    {
        Start start;
        start["project"].answers.insert(QStringLiteral("saveProjectToDir"), true);
        start.lifecycle.saveThenQuit(false);
        EXPECT_EQ(start.quits, 1);
        EXPECT_TRUE(start.journal.contains(QStringLiteral("0 AudioEngine.hushOutput(true)")));
    }
    {
        // Timeline work outside any cue is asked about first, except on a mirror-only receiver.
        for (const bool mirror : {false, true}) {
            Start start;
            start["cuelist"].setProperty("tlOrphanWork", true);
            start["net"].answers.insert(QStringLiteral("netMirrorOnly"), mirror);
            start["project"].answers.insert(QStringLiteral("saveProjectToDir"), true);
            start["project"].with("tlAskThen", QString()).with("tlAskOpen", false);
            start.lifecycle.saveThenQuit(false);
            EXPECT_EQ(start["project"].property("tlAskOpen").toBool(), !mirror);
            EXPECT_EQ(start.quits, mirror ? 1 : 0);
            if (!mirror) {
                EXPECT_EQ(start["project"].property("tlAskThen").toString(), QStringLiteral("quit"));
            }
        }
    }
    {
        Start start;
        FakeLogic dialog(QStringLiteral("saveDialog"), &start.journal);
        start.lifecycle.setProperty("saveDialog", QVariant::fromValue(asObject(&dialog)));
        start.win.setProperty("projectDir", QString());
        start.lifecycle.saveThenQuit(true);
        EXPECT_EQ(start.journal, QStringList{QStringLiteral("saveDialog.open()")});
        EXPECT_EQ(start.quits, 0);
    }
}

// The show-opening splash rises by a twentieth per stage and stops at 0.97 until the fade-out.
TEST(Lifecycle, ShowOpeningSplashAndTimingProbes)
{
    QmlLogCapture log;
    Start start;
    start.clock.advance(1000);
    start.lifecycle.bmark(QStringLiteral("first"));
    EXPECT_TRUE(log.matching(QStringLiteral("[boot]")).isEmpty());
    start.clock.advance(40);
    start.lifecycle.bmark(QStringLiteral("pages"));
    EXPECT_EQ(log.matching(QStringLiteral("[boot]")), QStringList{QStringLiteral("[boot]   pages: 40 ms")});

    start.lifecycle.setProperty("loadSplashOn", true);
    start.lifecycle.setProperty("loadSplashI", 0);
    start.lifecycle.setProperty("loadSplashName", QStringLiteral("Opening  gala …"));
    start.lifecycle.tStart();
    for (int k = 1; k <= 22; ++k) {
        start.clock.advance(7);
        start.lifecycle.tLog(QStringLiteral("load"), QStringLiteral("stage %1").arg(k));
    }
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[load] stage 3: 7 ms")));
    const QStringList stages = start.journal.filter(QStringLiteral("SplashCtl.stage("));
    ASSERT_EQ(stages.size(), 22);
    EXPECT_TRUE(stages.at(0).endsWith(QStringLiteral("SplashCtl.stage(0.05,Opening  gala …)")));
    EXPECT_TRUE(stages.at(18).contains(QStringLiteral("stage(0.95,")));
    EXPECT_TRUE(stages.at(19).contains(QStringLiteral("stage(0.97,")));
    EXPECT_TRUE(stages.at(21).contains(QStringLiteral("stage(0.97,")));
    start.lifecycle.loadSplashDone();
    start.lifecycle.loadSplashDone();
    EXPECT_EQ(start.journal.filter(QStringLiteral("SplashCtl.fadeOut(Opening  gala …)")).size(), 1);
    EXPECT_FALSE(start.lifecycle.property("loadSplashOn").toBool());

    // Outside a show opening the probes only log.
    start.journal.clear();
    start.lifecycle.tLog(QStringLiteral("ui"), QStringLiteral("x"));
    EXPECT_TRUE(start.journal.isEmpty());
}

TEST(Lifecycle, HushAirAndSound)
{
    Start start;
    start.lifecycle.hushAirAndSound();
    EXPECT_EQ(start.journal, (QStringList{"0 AudioEngine.hushOutput(true)", "0 OutputPresenter.closeAll()"}));
    Start bare({QStringLiteral("AudioEngine"), QStringLiteral("OutputPresenter")});
    bare.lifecycle.hushAirAndSound();
    EXPECT_TRUE(bare.journal.isEmpty());
}
