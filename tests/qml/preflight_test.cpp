#include "fakelogic.h"
#include "showctlfakes.h"

#include "qml/preflightlogic.h"
#include "qml/preflightrules.h"
#include "qml/stepclock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using showctlfakes::Fake;

namespace
{

QString layer(const QString &src, double speed = 100, const QString &extra = QString())
{
    return QStringLiteral("{\"src\":\"%1\",\"speed\":%2%3}").arg(src).arg(speed).arg(extra);
}

QString snap(const QStringList &layers)
{
    return QLatin1Char('[') + layers.join(QLatin1Char(',')) + QLatin1Char(']');
}

QStringList texts(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value(QStringLiteral("text")).toString();
    return out;
}

QList<int> levels(const QVariantList &rows)
{
    QList<int> out;
    for (const QVariant &r : rows)
        out << r.toMap().value(QStringLiteral("level")).toInt();
    return out;
}

// A small show on a machine whose every neighbour answers "all fine".
struct PfRig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake cue{QStringLiteral("cue"), &journal};
    Fake cuelist{QStringLiteral("cuelist"), &journal};
    Fake project{QStringLiteral("project"), &journal};
    Fake fmt{QStringLiteral("fmt"), &journal};
    Fake config{QStringLiteral("config"), &journal};
    Fake outputs{QStringLiteral("outputs"), &journal};
    Fake fileIO{QStringLiteral("FileIO"), &journal};
    Fake probe{QStringLiteral("MediaProbe"), &journal};
    Fake stats{QStringLiteral("SystemStats"), &journal};
    Fake audio{QStringLiteral("AudioEngine"), &journal};
    Fake deckLink{QStringLiteral("DeckLinkOut"), &journal};
    showctlfakes::Rows cues;
    showctlfakes::Rows displays;
    showctlfakes::Rows media;
    StepClock clock;
    PreflightLogic pf;
    QSet<QString> files;
    QHash<QString, QString> probes;

    PfRig()
    {
        qmlTestApplication();
        win.with("project", QVariant::fromValue<QObject *>(&project))
            .with("fmt", QVariant::fromValue<QObject *>(&fmt))
            .with("config", QVariant::fromValue<QObject *>(&config))
            .with("outputs", QVariant::fromValue<QObject *>(&outputs))
            .with("projectDir", QStringLiteral("/shows/Gala"))
            .with("projectName", QStringLiteral("Gala"))
            .with("projectFps", 25.0);
        cue.with("cuelist", QVariant::fromValue<QObject *>(&cuelist));
        cuelist.with("cueTabs", QVariantList{QVariantMap{}});
        cuelist.answer = [](const QString &fn, const QVariantList &) -> QVariant {
            if (fn == QLatin1String("cueTidTcOn"))
                return true;
            return 1;
        };
        project.with("docDirty", false).with("dirtyWhat", QString());
        fmt.answer = [](const QString &fn, const QVariantList &args) -> QVariant {
            if (fn == QLatin1String("cueLabel"))
                return QStringLiteral("1-%1").arg(args.value(0).toInt() + 1, 2, 10, QLatin1Char('0'));
            return QStringLiteral("TC%1").arg(args.value(0).toDouble());
        };
        config.answers.insert(QStringLiteral("nowStr"), QStringLiteral("17.12.2026  13:30"));
        outputs.answer = [](const QString &fn, const QVariantList &) -> QVariant {
            if (fn == QLatin1String("outIsMine"))
                return true;
            return {};
        };
        fileIO.answer = [this](const QString &, const QVariantList &a) -> QVariant {
            return files.contains(a.value(0).toString());
        };
        probe.answer = [this](const QString &, const QVariantList &a) -> QVariant {
            return probes.value(a.value(0).toString());
        };
        stats.with("gpu", 40);
        stats.answers.insert(QStringLiteral("gpuReport"),
                             QStringLiteral("{\"adapters\":[{\"name\":\"llvmpipe\",\"vramMB\":2048,\"driver\":\"24.2\",\"ours\":true}],\"findings\":[]}"));
        audio.with("ready", true);
        for (Fake *s : {&fileIO, &probe, &stats, &audio, &deckLink})
            pf.setService(s->objectName(), s);
        for (const char *absent : {"NetSync", "SyncTransfer", "MtcReader", "LtcReader", "AjaOut", "Pixelmap", "PixelOut"})
            pf.setService(QLatin1String(absent), nullptr);
        pf.setScreenCount(2);
        pf.useClock(&clock);
        pf.setProperty("win", QVariant::fromValue<QObject *>(&win));
        pf.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        pf.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
        pf.setProperty("outDisplays", QVariant::fromValue<QObject *>(&displays));
        pf.setProperty("mediaModel", QVariant::fromValue<QObject *>(&media));
    }

    void addCue(const QString &name, const QString &snapText, bool en = true, double tc = 0)
    {
        cues.append({{QStringLiteral("name"), name}, {QStringLiteral("snap"), snapText},
                     {QStringLiteral("en"), en}, {QStringLiteral("timecode"), tc},
                     {QStringLiteral("tab"), QStringLiteral("T1")}});
    }

    void run()
    {
        pf.start();
        clock.advance(10000);
    }
};

} // namespace

TEST(PreflightRules, MediaQueueTakesEachFileOnceWithEveryCue)
{
    const QList<PreflightRules::CueUse> cues = {
        {QStringLiteral("1-01 A"), snap({layer(QStringLiteral("/m/a.mov#g3")), layer(QStringLiteral("solid://red"))})},
        {QStringLiteral("1-02 B"), snap({layer(QStringLiteral("/m/a.mov"), -100)})},
        {QStringLiteral("1-03 C"),
         snap({layer(QStringLiteral("/m/ignored.mov"), 100,
                     QStringLiteral(",\"clips\":\"[{\\\"src\\\":\\\"/m/a.mov\\\"},{\\\"src\\\":\\\"/m/b.mov\\\",\\\"audioSrc\\\":\\\"/m/b.wav\\\"}]\",\"audioLinked\":false"))})},
        {QStringLiteral("1-04 D"),
         snap({layer(QStringLiteral("/m/d.mov"), 100, QStringLiteral(",\"clips\":\"[]\",\"audioSrc\":\"/m/x.wav\""))})},
        {QStringLiteral("1-05 E"), QStringLiteral("not json")},
        {QStringLiteral("1-06 F"), snap({layer(QStringLiteral("#g3"))})},
    };
    for (const PreflightRules::CueUse &c : cues)
        keepFuzzSeed("preflight", c.snap.toUtf8());
    const QList<PreflightRules::Media> q = PreflightRules::mediaQueue(cues);
    ASSERT_EQ(q.size(), 4);
    EXPECT_EQ(q[0].path, QStringLiteral("/m/a.mov"));
    EXPECT_EQ(q[0].used, (QStringList{QStringLiteral("1-01 A"), QStringLiteral("1-02 B"), QStringLiteral("1-03 C")}));
    EXPECT_TRUE(q[0].rev);
    EXPECT_EQ(q[1].path, QStringLiteral("/m/b.mov"));
    EXPECT_EQ(q[2].path, QStringLiteral("/m/b.wav"));
    EXPECT_EQ(q[2].used, QStringList{QStringLiteral("1-03 C (audio)")});
    // "[]" is no clip list: the layer's own source counts, and linked audio is not separate.
    EXPECT_EQ(q[3].path, QStringLiteral("/m/d.mov"));
    EXPECT_FALSE(q[3].rev);
}

TEST(PreflightRules, OneMediaFile)
{
    struct Case {
        QString path;
        bool rev, exists;
        QString description;
        double fps;
        int level;
        QString text;
    };
    const QString uses = QStringLiteral("1-01 A");
    const Case cases[] = {
        {QStringLiteral("capture://cam1"), false, false, {}, 25, 1,
         QStringLiteral("Live input capture://cam1 — check the signal manually  →  1-01 A")},
        {QStringLiteral("/m/a.mov"), false, false, {}, 25, 2, QStringLiteral("FILE MISSING: /m/a.mov  →  1-01 A")},
        {QStringLiteral("/m/a.mov"), false, true, QStringLiteral("1920x1080 10s 25fps hap"), 25, 0,
         QStringLiteral("a — OK · 1920x1080 10s 25fps hap")},
        {QStringLiteral("/m/a.mov"), false, true, QStringLiteral("1920x1080 10s 29.97 fps hap"), 30, 0,
         QStringLiteral("a — OK · 1920x1080 10s 29.97 fps hap")},
        {QStringLiteral("/m/a.mov"), false, true, QStringLiteral("1920x1080 10s 25fps hap"), 30, 1,
         QStringLiteral("a: file fps 25 ≠ project 30  →  1-01 A")},
        {QStringLiteral("/m/a.mp4"), true, true, QStringLiteral("1920x1080 25fps h264"), 25, 1,
         QStringLiteral("a: heavy codec — recommend converting to HAP (1920x1080 25fps h264); plays BACKWARDS — convert it to HAP for smooth reverse  →  1-01 A")},
        {QStringLiteral("/m/a.mov"), true, true, QStringLiteral("1920x1080 25fps ProRes"), 25, 1,
         QStringLiteral("a: heavy codec — recommend converting to HAP (1920x1080 25fps ProRes)  →  1-01 A")},
        {QStringLiteral("/m/still.PNG"), true, true, QStringLiteral("3840x2160 png"), 25, 0,
         QStringLiteral("still — OK · 3840x2160 png")},
    };
    for (const Case &c : cases) {
        const PreflightRules::Row r =
            PreflightRules::mediaRow({c.path, {uses}, c.rev}, c.exists, c.description, c.fps);
        EXPECT_EQ(r.level, c.level) << c.text.toStdString();
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(PreflightRules, RefreshRatesAndSummary)
{
    EXPECT_TRUE(PreflightRules::hzIsCleanMultiple(50, 25));
    EXPECT_TRUE(PreflightRules::hzIsCleanMultiple(25, 25));
    EXPECT_FALSE(PreflightRules::hzIsCleanMultiple(60, 25));
    EXPECT_FALSE(PreflightRules::hzIsCleanMultiple(24, 25));
    EXPECT_TRUE(PreflightRules::hzIsCleanMultiple(59.94, 30));
    EXPECT_FALSE(PreflightRules::hzIsCleanMultiple(0, 25));
    EXPECT_EQ(PreflightRules::summary(3, 0, 0).text, QStringLiteral("ALL GREEN — show ready (3 checks)"));
    EXPECT_EQ(PreflightRules::summary(3, 2, 0).text, QStringLiteral("Done with warnings: 2 · OK: 3"));
    EXPECT_EQ(PreflightRules::summary(3, 2, 1).text, QStringLiteral("ISSUES: 1 critical · 2 warnings · 3 OK"));
    EXPECT_EQ(PreflightRules::summary(3, 2, 1).icon, QStringLiteral("✖"));
}

TEST(Preflight, EmptyUnsavedShow)
{
    PfRig r;
    r.win.setProperty("projectDir", QString());
    r.pf.start();
    const QStringList t = texts(r.pf.rows());
    EXPECT_EQ(t.value(0), QStringLiteral("The show has no saved cues"));
    EXPECT_EQ(t.value(1), QStringLiteral("Project not saved to disk yet (Save As…)"));
    EXPECT_EQ(levels(r.pf.rows()).value(1), 2);
    EXPECT_TRUE(r.journal.contains(QStringLiteral("project.recomputeDirty()")));
    EXPECT_TRUE(r.pf.isOpen());
    EXPECT_FALSE(r.pf.close()); // not while the run is in progress
    r.clock.advance(10);
    EXPECT_FALSE(r.pf.running());
    EXPECT_EQ(r.pf.lastLevel(), 2);
    EXPECT_TRUE(r.pf.close());
}

TEST(Preflight, AllGreenRun)
{
    PfRig r;
    r.files << QStringLiteral("/shows/Gala/media/a.mov");
    r.probes.insert(QStringLiteral("/shows/Gala/media/a.mov"), QStringLiteral("1920x1080 25fps hap"));
    r.addCue(QStringLiteral("Intro"), snap({layer(QStringLiteral("/shows/Gala/media/a.mov"))}));
    r.media.append({{QStringLiteral("path"), QStringLiteral("/Shows/gala/media/a.mov")}});
    r.displays.append({{QStringLiteral("name"), QStringLiteral("OUT 1")}, {QStringLiteral("dev"), QStringLiteral("mon")},
                       {QStringLiteral("mon"), 1}, {QStringLiteral("open"), true}, {QStringLiteral("hz"), 50},
                       {QStringLiteral("w"), 1920}, {QStringLiteral("h"), 1080}});
    r.pf.start();
    EXPECT_EQ(r.pf.queue().size(), 2);
    EXPECT_EQ(r.pf.done(), 0);
    r.clock.advance(10);
    EXPECT_EQ(r.pf.done(), 1);
    EXPECT_TRUE(r.pf.running());
    r.clock.advance(10);
    EXPECT_FALSE(r.pf.running());
    const QStringList t = texts(r.pf.rows());
    EXPECT_EQ(t.first(), QStringLiteral("ALL GREEN — show ready (%1 checks)").arg(t.size() - 1)) << t.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Project saved — Gala.zomo")));
    EXPECT_TRUE(t.contains(QStringLiteral("All media collected into the project folder")));
    EXPECT_TRUE(t.contains(QStringLiteral("Standalone (no Main/Backup) — nothing to sync")));
    EXPECT_TRUE(t.contains(QStringLiteral("Audio output ready — default")));
    EXPECT_TRUE(t.contains(QStringLiteral("VRAM 40% — headroom is fine")));
    EXPECT_TRUE(t.contains(QStringLiteral("GPU: llvmpipe  ·  2048 MB  ·  driver 24.2  ·  every screen is on this card")));
    EXPECT_TRUE(t.contains(QStringLiteral("Output “OUT 1”: monitor #2 @ 50 Hz — OK")));
    EXPECT_TRUE(t.contains(QStringLiteral("a — OK · 1920x1080 25fps hap")));
    EXPECT_EQ(r.pf.lastLevel(), 0);
    EXPECT_EQ(r.pf.lastWhen(), QStringLiteral("17.12.2026  13:30"));
    EXPECT_EQ(r.pf.lastSummary(), t.first());
}

TEST(Preflight, MissingFileNamesEveryCueOnce)
{
    PfRig r;
    r.addCue(QStringLiteral("A"), snap({layer(QStringLiteral("/m/x.mp4"))}));
    r.addCue(QStringLiteral("B"), snap({layer(QStringLiteral("/m/x.mp4"), -50)}));
    r.addCue(QStringLiteral("C"), snap({layer(QStringLiteral("/m/x.mp4"))}));
    r.run();
    EXPECT_EQ(r.pf.nMissing(), 1);
    const QStringList missing = texts(r.pf.rows()).filter(QStringLiteral("FILE MISSING"));
    EXPECT_EQ(missing, QStringList{QStringLiteral("FILE MISSING: /m/x.mp4  →  1-01 A, 1-02 B, 1-03 C")});
    EXPECT_EQ(r.pf.lastLevel(), 2);
}

TEST(Preflight, VideoMemoryBands)
{
    struct Case {
        int pct;
        int level;
    };
    for (const Case c : {Case{80, 0}, Case{81, 1}, Case{95, 1}, Case{96, 2}}) {
        PfRig r;
        r.stats.setProperty("gpu", c.pct);
        r.pf.start();
        const int at = int(texts(r.pf.rows()).indexOf(QRegularExpression(QStringLiteral("^VRAM \\d+%.*"))));
        ASSERT_GE(at, 0);
        EXPECT_EQ(levels(r.pf.rows()).value(at), c.level) << c.pct;
    }
    PfRig r;
    r.stats.answers.insert(QStringLiteral("gpuReport"), QStringLiteral("nonsense"));
    r.pf.start();
    const QStringList t = texts(r.pf.rows());
    EXPECT_TRUE(t.contains(QStringLiteral("VRAM: this adapter reports 0 MB of video memory — the percentage below it means nothing")));
    EXPECT_TRUE(t.contains(QStringLiteral("GPU: could not read the adapter list — the log line [gpu] is missing too")));
}

TEST(Preflight, TimecodeMarksAndSkippedCues)
{
    PfRig r;
    for (int i = 0; i < 3; ++i)
        r.addCue(QStringLiteral("TC%1").arg(i), QStringLiteral("[]"), true, 60.0004);
    for (int i = 0; i < 13; ++i)
        r.addCue(QStringLiteral("S%1").arg(i), QStringLiteral("[]"), false);
    r.pf.start();
    const QStringList t = texts(r.pf.rows());
    EXPECT_EQ(t.filter(QStringLiteral("TIMECODE DUPLICATE")),
              (QStringList{QStringLiteral("TIMECODE DUPLICATE: cue 1-01 and cue 1-02 share the same mark TC60.0004 — the follow target is ambiguous"),
                           QStringLiteral("TIMECODE DUPLICATE: cue 1-01 and cue 1-03 share the same mark TC60.0004 — the follow target is ambiguous")}));
    EXPECT_EQ(t.filter(QStringLiteral("SKIPPED")),
              QStringList{QStringLiteral("13 CUE(S) ARE SKIPPED and will not play: #1-04, #1-05, #1-06, #1-07, #1-08, #1-09, #1-10, #1-11, #1-12, #1-13, #1-14, #1-15 …  →  CUE LIST, right-click → Skip in the show")});

    // With timecode off for the tab, the marks do not follow timecode.
    PfRig off;
    off.cuelist.answer = [](const QString &fn, const QVariantList &) -> QVariant {
        return fn == QLatin1String("cueTidTcOn") ? QVariant(false) : QVariant(2);
    };
    off.cuelist.setProperty("cueTabs", QVariantList{QVariantMap{}, QVariantMap{}});
    off.addCue(QStringLiteral("A"), QStringLiteral("[]"), true, 10);
    off.pf.start();
    EXPECT_EQ(texts(off.pf.rows()).filter(QStringLiteral("TIMECODE OFF")),
              QStringList{QStringLiteral("TIMECODE OFF for tab 2: its cues have timecodes but will NOT follow timecode  →  press TC in the CUE LIST header when the timecodes are final")});
}

// One output at a time, by device and state.
TEST(Preflight, OutputCheck)
{
    struct Case {
        QVariantMap row;
        bool mine;
        QString problem;
        int level;
        QString text;
    };
    const auto disp = [](const QString &dev, int mon, bool open, double hz) {
        return QVariantMap{{QStringLiteral("name"), QStringLiteral("OUT 1")}, {QStringLiteral("dev"), dev},
                           {QStringLiteral("mon"), mon}, {QStringLiteral("open"), open},
                           {QStringLiteral("hz"), hz}, {QStringLiteral("w"), 1920}, {QStringLiteral("h"), 1080},
                           {QStringLiteral("nodeOwner"), QStringLiteral("NODE-B")}};
    };
    const Case cases[] = {
        {disp(QStringLiteral("mon"), 0, true, 0), false, {}, 0,
         QStringLiteral("Output “OUT 1”: runs on NODE-B — its device is checked on that machine")},
        {disp(QStringLiteral("mon"), 2, true, 60), true, {}, 2, QStringLiteral("Output “OUT 1”: monitor #3 NOT connected")},
        {disp(QStringLiteral("mon"), 1, false, 60), true, {}, 1, QStringLiteral("Output “OUT 1” not open (SETUP → Open)")},
        {disp(QStringLiteral("mon"), 1, true, 60), true, {}, 1,
         QStringLiteral("Output “OUT 1”: 60 Hz not a multiple of 25 fps (possible judder)")},
        {disp(QStringLiteral("mon"), 1, true, 0), true, {}, 0, QStringLiteral("Output “OUT 1”: monitor #2 — OK")},
        {disp(QStringLiteral("sdi"), 0, true, 0), true, QStringLiteral("no signal lock"), 2,
         QStringLiteral("SDI “OUT 1”: no signal lock")},
        {disp(QStringLiteral("sdi"), 0, true, 0), true, {}, 0, QStringLiteral("SDI “OUT 1”: card is sending 1920×1080 — OK")},
        {disp(QStringLiteral("ndi"), 0, true, 0), true, {}, 0, QStringLiteral("NDI “OUT 1”: sending 1920×1080 — OK")},
        {disp(QStringLiteral("virtual"), 0, true, 0), true, {}, 0,
         QStringLiteral("VIRTUAL “OUT 1”: renders 1920×1080, lights no device — OK")},
        {disp(QStringLiteral("pixelmap"), 0, true, 0), true, {}, 1,
         QStringLiteral("PIXELMAP “OUT 1”: no fixtures assigned to THIS output — it would stay dark  →  SETUP ▸ Pixelmapping (column OUT)")},
    };
    for (const Case &c : cases) {
        PfRig r;
        r.outputs.answer = [&c](const QString &fn, const QVariantList &) -> QVariant {
            return fn == QLatin1String("outIsMine") ? QVariant(c.mine) : QVariant();
        };
        r.deckLink.with("problems", c.problem.isEmpty() ? QStringLiteral("{}")
                                                        : QStringLiteral("{\"0\":\"%1\"}").arg(c.problem));
        r.displays.append(c.row);
        const QVariantList rows = r.pf.gateCheckOutput(0);
        ASSERT_EQ(rows.size(), 1) << c.text.toStdString();
        EXPECT_EQ(texts(rows).first(), c.text);
        EXPECT_EQ(levels(rows).first(), c.level) << c.text.toStdString();
        // The other machine's output counts nowhere.
        EXPECT_EQ(r.pf.nOk() + r.pf.nWarn() + r.pf.nErr(), c.mine ? 1 : 0);
    }
    PfRig r;
    EXPECT_TRUE(r.pf.gateCheckOutput(4).isEmpty());
}

TEST(Preflight, GateReport)
{
    PfRig r;
    r.addCue(QStringLiteral("A"), snap({layer(QStringLiteral("/m/x.mp4")), layer(QStringLiteral("capture://c1"))}));
    r.displays.append({{QStringLiteral("name"), QStringLiteral("OUT 1")}, {QStringLiteral("dev"), QStringLiteral("virtual")}});
    const QJsonObject o = QJsonDocument::fromJson(r.pf.gateReport().toUtf8()).object();
    EXPECT_TRUE(o.value(QStringLiteral("open")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("queued")).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("media")).toInt(), 2);
    EXPECT_EQ(o.value(QStringLiteral("rows")).toInt(), o.value(QStringLiteral("texts")).toArray().size());
    EXPECT_FALSE(r.pf.isOpen());
    EXPECT_FALSE(r.pf.running());
    r.clock.advance(1000); // the queued part was cancelled
    EXPECT_EQ(r.pf.done(), 0);
    EXPECT_EQ(r.pf.lastLevel(), -1);
}
