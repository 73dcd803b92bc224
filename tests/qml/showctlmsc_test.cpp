#include "fakelogic.h"
#include "showctlfakes.h"

#include "qml/showcontrollogic.h"
#include "qml/timecodelogic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

using showctlfakes::Fake;
using showctlfakes::showLog;

namespace
{

struct MscRig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake cue{QStringLiteral("cue"), &journal};
    Fake onair{QStringLiteral("onair"), &journal};
    Fake cuelist{QStringLiteral("cuelist"), &journal};
    Fake project{QStringLiteral("project"), &journal};
    Fake fmt{QStringLiteral("fmt"), &journal};
    Fake ledosc{QStringLiteral("ledosc"), &journal};
    Fake router{QStringLiteral("MidiRouter"), &journal};
    Fake mtc{QStringLiteral("MtcReader"), &journal};
    Fake dmx{QStringLiteral("DmxRouter"), &journal};
    Fake osc{QStringLiteral("OscServer"), &journal};
    Fake tcs{QStringLiteral("tcs"), &journal};
    ShowControlLogic sc;
    bool playing = true;
    int cuesInFirstTab = 10;

    MscRig()
    {
        qmlTestApplication();
        win.with("project", QVariant::fromValue<QObject *>(&project))
            .with("fmt", QVariant::fromValue<QObject *>(&fmt))
            .with("ledosc", QVariant::fromValue<QObject *>(&ledosc))
            .with("tcs", QVariant::fromValue<QObject *>(&tcs))
            .with("dmxArtnet", false)
            .with("dmxSacn", false);
        cue.with("onair", QVariant::fromValue<QObject *>(&onair))
            .with("cuelist", QVariant::fromValue<QObject *>(&cuelist))
            .with("editMode", true);
        onair.with("progLayerCue", -1);
        ledosc.with("oscPort", 53000).with("oscOutOn", false).with("oscInByShow", false);
        dmx.with("artnetOn", false).with("sacnOn", false);
        osc.with("listening", false);
        tcs.with("mtcOutOn", false).with("mtcDevName", QString()).with("mtcDevId", -1);
        tcs.answers.insert(QStringLiteral("tcMode"), 0);
        onair.answer = [this](const QString &fn, const QVariantList &args) -> QVariant {
            if (fn == QLatin1String("airDeckPlaying"))
                return playing;
            if (fn == QLatin1String("toggleDeckPause"))
                playing = !playing;
            if (fn == QLatin1String("cueNextOn"))
                return args.value(0).toInt() < 0 ? 0 : args.value(0).toInt() + 1;
            return {};
        };
        cuelist.answer = [this](const QString &, const QVariantList &args) -> QVariant {
            const int n = args.value(0).toInt();
            return n >= 1 && n <= cuesInFirstTab ? n - 1 : -1;
        };
        fmt.answer = [](const QString &, const QVariantList &args) -> QVariant {
            return QStringLiteral("1-%1").arg(args.value(0).toInt() + 1, 2, 10, QLatin1Char('0'));
        };
        osc.answer = [this](const QString &fn, const QVariantList &) -> QVariant {
            if (fn == QLatin1String("start"))
                osc.setProperty("listening", true);
            if (fn == QLatin1String("stop"))
                osc.setProperty("listening", false);
            return {};
        };
        sc.setService(QStringLiteral("MidiRouter"), &router);
        sc.setService(QStringLiteral("MtcReader"), &mtc);
        sc.setService(QStringLiteral("DmxRouter"), &dmx);
        sc.setService(QStringLiteral("OscServer"), &osc);
        sc.setWin(&win);
        sc.setCue(&cue);
        sc.setMscOn(true);
        QCoreApplication::processEvents();
        journal.clear();
    }
};

} // namespace

// One MSC event at a time: what the show does and what the logs say.
TEST(ShowCtlMsc, Dispatch)
{
    struct Case {
        const char *name;
        int cmd, cueNo;
        bool bad;
        bool playing;
        QStringList journal;
        QString runLog;
    };
    const Case cases[] = {
        {"GO 3 (skipped cue too)", 1, 3, false, true,
         {QStringLiteral("cuelist.cueByNum(3)"), QStringLiteral("onair.goManual(2)"),
          QStringLiteral("fmt.cueLabel(2)"), showLog(QStringLiteral("MSC GO"), QStringLiteral("cue 1-03"))},
         {}},
        {"GO 0", 1, 0, false, true, {QStringLiteral("cuelist.cueByNum(0)")},
         QStringLiteral("[msc] GO 0 - no cue carries that number")},
        {"GO 99", 1, 99, false, true, {QStringLiteral("cuelist.cueByNum(99)")},
         QStringLiteral("[msc] GO 99 - no cue carries that number")},
        {"GO next, nothing on air", 1, -1, false, true,
         {QStringLiteral("onair.cueNextOn(-1)"), QStringLiteral("onair.goManual(0)"),
          showLog(QStringLiteral("MSC GO"), QStringLiteral("next"))},
         {}},
        {"STOP while playing", 2, -1, false, true,
         {QStringLiteral("onair.airDeckPlaying()"), QStringLiteral("onair.toggleDeckPause()"),
          showLog(QStringLiteral("MSC STOP (pause)"))},
         {}},
        {"STOP while paused", 2, -1, false, false,
         {QStringLiteral("onair.airDeckPlaying()"), showLog(QStringLiteral("MSC STOP (pause)"))}, {}},
        {"RESUME while paused", 3, -1, false, false,
         {QStringLiteral("onair.airDeckPlaying()"), QStringLiteral("onair.toggleDeckPause()"),
          showLog(QStringLiteral("MSC RESUME"))},
         {}},
        {"RESUME while playing", 3, -1, false, true,
         {QStringLiteral("onair.airDeckPlaying()"), showLog(QStringLiteral("MSC RESUME"))}, {}},
        {"STOP 1.5", 2, -1, true, true, {},
         QStringLiteral("[msc] cue number is not ours (fractional or non-numeric) - ignored")},
        {"GO Q2", 1, -1, true, true, {},
         QStringLiteral("[msc] cue number is not ours (fractional or non-numeric) - ignored")},
        {"unknown command", 7, 1, false, true, {}, {}},
    };
    for (const Case &c : cases) {
        MscRig r;
        r.playing = c.playing;
        QmlLogCapture log;
        r.sc.mscDispatch(c.cmd, c.cueNo, c.bad);
        EXPECT_EQ(r.journal, c.journal) << c.name;
        EXPECT_EQ(log.matching(QStringLiteral("[msc]")),
                  c.runLog.isEmpty() ? QStringList() : QStringList{c.runLog})
            << c.name;
    }
}

TEST(ShowCtlMsc, StopTwiceStaysPausedResumeTwiceStaysPlaying)
{
    MscRig r;
    r.sc.mscDispatch(2, -1, false);
    r.sc.mscDispatch(2, -1, false);
    EXPECT_FALSE(r.playing);
    r.sc.mscDispatch(3, -1, false);
    r.sc.mscDispatch(3, -1, false);
    EXPECT_TRUE(r.playing);
    EXPECT_EQ(r.journal.filter(QStringLiteral("toggleDeckPause")).size(), 2);
}

TEST(ShowCtlMsc, AllOffIsStopAllThenLogged)
{
    MscRig r;
    r.sc.mscDispatch(4, -1, false);
    const QStringList shown = r.journal.filter(QStringLiteral("logShowEvent"));
    EXPECT_EQ(shown, (QStringList{showLog(QStringLiteral("STOP ALL")), showLog(QStringLiteral("MSC ALL_OFF"))}));
    EXPECT_TRUE(r.sc.stopAllHold());
}

TEST(ShowCtlMsc, SwitchedOffMscDoesNothing)
{
    for (int cmd : {1, 2, 3, 4}) {
        MscRig r;
        r.sc.setMscOn(false);
        QCoreApplication::processEvents();
        r.journal.clear();
        QmlLogCapture log;
        r.sc.mscDispatch(cmd, 1, false);
        r.sc.mscDispatch(cmd, -1, true);
        EXPECT_TRUE(r.journal.isEmpty()) << cmd;
        EXPECT_TRUE(log.matching(QStringLiteral("[msc]")).isEmpty());
    }
}

TEST(ShowCtlMsc, RouterEventsArriveQueued)
{
    MscRig r;
    // The router's signal reaches the dispatch only through the event loop.
    QMetaObject::invokeMethod(&r.sc, "mscDispatch", Qt::QueuedConnection, Q_ARG(int, 2), Q_ARG(int, -1),
                              Q_ARG(bool, false));
    EXPECT_TRUE(r.journal.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.playing);
}

TEST(ShowCtlMsc, ApplyMscHandsIdThenSwitch)
{
    MscRig r;
    r.sc.setProperty("mscId", 17);
    r.sc.applyMsc();
    EXPECT_EQ(r.journal, (QStringList{QStringLiteral("MidiRouter.setMscId(17)"),
                                      QStringLiteral("MidiRouter.setMscOn(true)")}));
}

TEST(ShowCtlIo, NothingSwitchedOnGivesModeZeroAndSixFalse)
{
    MscRig r;
    r.sc.setMscOn(false);
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(r.sc.ioStateObject().toMap())).toJson(QJsonDocument::Compact);
    EXPECT_EQ(QString::fromUtf8(text),
              QStringLiteral("{\"artnet\":false,\"msc\":false,\"mtcOut\":false,\"oscIn\":false,\"oscOut\":false,\"sacn\":false,\"tc\":0}"));
    // Only an exact true counts as on.
    r.ledosc.setProperty("oscOutOn", 1);
    EXPECT_FALSE(r.sc.ioStateObject().toMap().value(QStringLiteral("oscOut")).toBool());
}

TEST(ShowCtlIo, ApplyingTheShowsSwitches)
{
    MscRig r;
    QmlLogCapture log;
    r.sc.setMscOn(false);
    r.sc.applyIoFromProject(QVariantMap{
        {QStringLiteral("io"), QVariantMap{{QStringLiteral("tc"), 7.4},
                                           {QStringLiteral("artnet"), true},
                                           {QStringLiteral("oscIn"), true},
                                           {QStringLiteral("oscOut"), 1},
                                           {QStringLiteral("mtcOut"), true},
                                           {QStringLiteral("msc"), true}}}});
    const QStringList want = {
        QStringLiteral("tcs.tcMode()"),       QStringLiteral("tcs.tcSetMode(4)"),
        QStringLiteral("OscServer.start(53000)"), QStringLiteral("tcs.applyMtcOut()"),
        QStringLiteral("MidiRouter.setMscId(1)"), QStringLiteral("MidiRouter.setMscOn(true)"),
    };
    EXPECT_EQ(r.journal, want);
    EXPECT_TRUE(r.dmx.property("artnetOn").toBool());
    EXPECT_TRUE(r.win.property("dmxArtnet").toBool());
    EXPECT_FALSE(r.dmx.property("sacnOn").toBool()); // missing keys stay as they were
    EXPECT_TRUE(r.ledosc.property("oscInByShow").toBool());
    EXPECT_TRUE(r.ledosc.property("oscOutOn").toBool());
    EXPECT_TRUE(r.tcs.property("mtcOutOn").toBool());
    EXPECT_TRUE(r.sc.mscOn());
    ASSERT_EQ(log.matching(QStringLiteral("[io]")).size(), 1);
    EXPECT_TRUE(log.matching(QStringLiteral("[io]")).first().startsWith(
        QStringLiteral("[io] the show switches on: {")));

    // One dirty re-check for the whole batch, after the current event.
    EXPECT_TRUE(r.journal.filter(QStringLiteral("recomputeDirty")).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(r.journal.filter(QStringLiteral("recomputeDirty")).size(), 1);

    // Opening it again while OSC listens does not restart it.
    r.journal.clear();
    r.sc.applyIoState(QVariantMap{{QStringLiteral("oscIn"), true}});
    EXPECT_TRUE(r.journal.filter(QStringLiteral("OscServer")).isEmpty());
    // A show without "io", or an "io" that is no object, changes nothing.
    r.sc.applyIoFromProject(QVariantMap{{QStringLiteral("name"), 1}});
    r.sc.applyIoState(QStringLiteral("tc"));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.journal.filter(QStringLiteral("recomputeDirty")).size(), 1);
}

TEST(ShowCtlIo, StartMtcExcludesThePortAndUndoesItOnFailure)
{
    struct Case {
        QString port;
        bool opens;
        QStringList journal;
        int devId;
    };
    const Case cases[] = {
        {QString(), true, {}, -1},
        {QStringLiteral("MTC In"), true,
         {QStringLiteral("MidiRouter.setExcluded(MTC In)"), QStringLiteral("MtcReader.startByName(MTC In)"),
          QStringLiteral("MtcReader.indexOfName(MTC In)")},
         3},
        {QStringLiteral("Busy"), false,
         {QStringLiteral("MidiRouter.setExcluded(Busy)"), QStringLiteral("MtcReader.startByName(Busy)"),
          QStringLiteral("MidiRouter.setExcluded()")},
         -1},
    };
    for (const Case &c : cases) {
        MscRig r;
        r.tcs.setProperty("mtcDevName", c.port);
        r.tcs.setProperty("mtcDevId", 5);
        r.mtc.answers.insert(QStringLiteral("startByName"), c.opens);
        r.mtc.answers.insert(QStringLiteral("indexOfName"), 3);
        r.sc.startMtc(0);
        EXPECT_EQ(r.journal, c.journal) << c.port.toStdString();
        if (!c.port.isEmpty()) {
            EXPECT_EQ(r.tcs.property("mtcDevId").toInt(), c.devId);
        }
    }
    MscRig r;
    r.sc.stopMtc();
    EXPECT_EQ(r.journal, (QStringList{QStringLiteral("MtcReader.stop()"), QStringLiteral("MidiRouter.setExcluded()")}));
}
