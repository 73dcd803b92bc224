#include "fakelogic.h"

#include "qml/audiodecksync.h"
#include "qml/fxprobelogic.h"
#include "qml/ledosclogic.h"
#include "qml/midilogic.h"
#include "qml/stepclock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

namespace
{

// A neighbour of the control logic: every call goes into a shared journal; properties are
// dynamic and set by the rig.
class GlueFake : public QObject
{
    Q_OBJECT
public:
    GlueFake(const char *name, QStringList *journal)
        : m_name(QLatin1String(name)), m_journal(journal)
    {
    }
    std::function<QVariant(const QString &, const QVariantList &)> answer;

    Q_INVOKABLE QVariant goManual(const QVariant &i) { return note("goManual", {i}); }
    Q_INVOKABLE QVariant cueNextOn(const QVariant &i) { return note("cueNextOn", {i}); }
    Q_INVOKABLE QVariant cuePrevOn(const QVariant &i) { return note("cuePrevOn", {i}); }
    Q_INVOKABLE QVariant cueByNum(const QVariant &n) { return note("cueByNum", {n}); }
    Q_INVOKABLE QVariant cueById(const QVariant &n) { return note("cueById", {n}); }
    Q_INVOKABLE QVariant cueByAddr(const QVariant &t, const QVariant &n)
    {
        return note("cueByAddr", {t, n});
    }
    Q_INVOKABLE QVariant toggleBlackout() { return note("toggleBlackout"); }
    Q_INVOKABLE QVariant setVideoMaster(const QVariant &v) { return note("setVideoMaster", {v}); }
    Q_INVOKABLE QVariant saveConfig() { return note("saveConfig"); }
    Q_INVOKABLE QVariant midiLedsDirty() { return note("midiLedsDirty"); }
    Q_INVOKABLE QVariant sendNote(const QVariant &d, const QVariant &c, const QVariant &n,
                                  const QVariant &v)
    {
        return note("sendNote", {d, c, n, v});
    }
    Q_INVOKABLE QVariant sendMsg(const QVariant &a, const QVariant &args)
    {
        QStringList shown;
        for (const QVariant &v : args.toList())
            shown << v.toString();
        return note("sendMsg", {a, shown.join(QLatin1Char(' '))});
    }
    Q_INVOKABLE QVariant airDeckPlaying() { return note("airDeckPlaying"); }
    Q_INVOKABLE QVariant cueTabNumOf(const QVariant &i) { return note("cueTabNumOf", {i}); }
    Q_INVOKABLE QVariant cueAddr(const QVariant &i) { return note("cueAddr", {i}); }
    Q_INVOKABLE QVariant list() { return note("list"); }
    Q_INVOKABLE QVariant newProject(const QVariant &f, const QVariant &w, const QVariant &h)
    {
        return note("newProject", {f, w, h});
    }
    Q_INVOKABLE QVariant newEmptyCue(const QVariant &a) { return note("newEmptyCue", {a}); }
    Q_INVOKABLE QVariant dropToLayer(const QVariant &l, const QVariant &t, const QVariant &id,
                                     const QVariant &n)
    {
        return note("dropToLayer", {l, t, id, n});
    }
    Q_INVOKABLE QVariant fxAddToLayer(const QVariant &l, const QVariant &n)
    {
        return note("fxAddToLayer", {l, n});
    }
    Q_INVOKABLE QVariant saveLayerCue() { return note("saveLayerCue"); }
    Q_INVOKABLE QVariant setCueField(const QVariant &i, const QVariant &k, const QVariant &v)
    {
        return note("setCueField", {i, k, v});
    }
    Q_INVOKABLE QVariant stopAllShow() { return note("stopAllShow"); }
    Q_INVOKABLE QVariant deckAudioGain(const QVariant &d) { return note("deckAudioGain", {d}); }
    Q_INVOKABLE QVariant composeAudioList(const QVariant &s, const QVariant &ph, const QVariant &g)
    {
        return note("composeAudioList", {s, ph, g});
    }
    Q_INVOKABLE QVariant routeClipTimes() { return note("routeClipTimes"); }
    Q_INVOKABLE QVariant matrixAudioList(const QVariant &t) { return note("matrixAudioList", {t}); }
    Q_INVOKABLE QVariant syncDeck(const QVariant &d, const QVariant &l, const QVariant &ph,
                                  const QVariant &p, const QVariant &h)
    {
        return note("syncDeck", {d, QString::number(l.toList().size()), ph, p, h});
    }

private:
    QVariant note(const char *fn, const QVariantList &args = {})
    {
        QStringList shown;
        for (const QVariant &a : args)
            shown << a.toString();
        m_journal->append(m_name + QLatin1Char('.') + QLatin1String(fn) + QLatin1Char('(') +
                          shown.join(QLatin1Char(',')) + QLatin1Char(')'));
        return answer ? answer(QLatin1String(fn), args) : QVariant();
    }
    QString m_name;
    QStringList *m_journal;
};

struct Rig {
    QStringList journal;
    GlueFake win{"win", &journal};
    GlueFake cue{"cue", &journal};
    GlueFake onair{"onair", &journal};
    GlueFake cuelist{"cuelist", &journal};
    GlueFake showctl{"showctl", &journal};
    GlueFake config{"config", &journal};
    GlueFake router{"MidiRouter", &journal};
    GlueFake osc{"OscServer", &journal};
    StepClock clock;
    MidiLogic midi;
    LedOscLogic ledosc;
    bool blackout = false;
    int cues = 10;

    Rig()
    {
        qmlTestApplication();
        win.setProperty("midiMap", QVariantMap());
        win.setProperty("config", QVariant::fromValue<QObject *>(&config));
        win.setProperty("showctl", QVariant::fromValue<QObject *>(&showctl));
        win.setProperty("ledosc", QVariant::fromValue<QObject *>(&ledosc));
        win.setProperty("midi", QVariant::fromValue<QObject *>(&midi));
        cue.setProperty("onair", QVariant::fromValue<QObject *>(&onair));
        cue.setProperty("cuelist", QVariant::fromValue<QObject *>(&cuelist));
        cue.setProperty("editMode", false);
        onair.setProperty("progLayerCue", -1);
        showctl.setProperty("blackout", false);
        showctl.setProperty("videoMaster", 1.0);
        showctl.setProperty("showSpeed", 1.0);
        onair.answer = [this](const QString &fn, const QVariantList &args) -> QVariant {
            const int i = args.value(0).toInt();
            if (fn == QLatin1String("cueNextOn"))
                return i + 1 < cues ? i + 1 : -1;
            if (fn == QLatin1String("cuePrevOn"))
                return i > 0 ? i - 1 : -1;
            if (fn == QLatin1String("goManual"))
                onair.setProperty("progLayerCue", i);
            if (fn == QLatin1String("airDeckPlaying"))
                return true;
            return {};
        };
        cuelist.answer = [this](const QString &fn, const QVariantList &args) -> QVariant {
            if (fn == QLatin1String("cueByNum")) {
                const double n = args.value(0).toDouble();
                return n >= 1 && n <= cues && n == int(n) ? int(n) - 1 : -1;
            }
            if (fn == QLatin1String("cueByAddr"))
                return args.value(0).toInt() == 2 && args.value(1).toInt() == 5 ? 7 : -1;
            if (fn == QLatin1String("cueById"))
                return -1;
            if (fn == QLatin1String("cueTabNumOf"))
                return 1;
            if (fn == QLatin1String("cueAddr"))
                return QStringLiteral("1-%1").arg(args.value(0).toInt() + 1);
            return {};
        };
        showctl.answer = [this](const QString &fn, const QVariantList &) -> QVariant {
            if (fn == QLatin1String("toggleBlackout")) {
                blackout = !blackout;
                showctl.setProperty("blackout", blackout);
            }
            return {};
        };
        midi.setProperty("win", QVariant::fromValue<QObject *>(&win));
        midi.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        ledosc.setProperty("win", QVariant::fromValue<QObject *>(&win));
        ledosc.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        ledosc.setService(QStringLiteral("MidiRouter"), &router);
        ledosc.setService(QStringLiteral("OscServer"), &osc);
        ledosc.setService(QStringLiteral("RemoteServer"), nullptr);
        midi.useClock(&clock);
        ledosc.useClock(&clock);
    }

    void bind(const QString &key, const QVariantMap &rec)
    {
        QVariantMap m = win.property("midiMap").toMap();
        m.insert(key, rec);
        win.setProperty("midiMap", m);
    }
    int count(const QString &entry) const { return int(journal.count(entry)); }
    int countPrefix(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : journal)
            n += e.startsWith(prefix);
        return n;
    }
};

TEST(MidiLogicTest, PressesAreFoundPerInputKind)
{
    // Notes press above 0, controllers and DMX on crossing half-way up, program changes always.
    struct Case {
        int type;
        QList<int> values;
        int gos;
    };
    const QList<Case> cases{{0, {100, 0, 100, 0}, 2},
                            {1, {0, 100, 120, 30, 70}, 2},
                            {3, {100, 127, 128, 255, 0, 200}, 2},
                            {2, {5, 5, 0}, 3}};
    for (const Case &c : cases) {
        Rig r;
        r.bind(r.midi.midiKey(QStringLiteral("Pad"), c.type, 0, 9), {{"act", "go"}});
        for (int v : c.values)
            r.midi.handleMidiEvent(QStringLiteral("Pad"), c.type, 0, 9, v);
        EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), c.gos) << "type " << c.type;
        EXPECT_EQ(r.onair.property("progLayerCue").toInt(), c.gos - 1);
    }
}

TEST(MidiLogicTest, UnboundInputsOnlyShowAsTheLastEvent)
{
    Rig r;
    r.midi.handleMidiEvent(QStringLiteral("ArtNet"), 3, 1, 7, 200);
    EXPECT_EQ(r.midi.property("midiLastEvt").toString(),
              QStringLiteral("DMX ch 7 · U 1 · ArtNet  =200"));
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 1, 2, 20, 64);
    EXPECT_EQ(r.midi.property("midiLastEvt").toString(), QStringLiteral("CC 20 · ch 3 · Pad  =64"));
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.")), 0);
}

TEST(MidiLogicTest, CountModeRepeatsOnTheClockAndStops)
{
    Rig r;
    r.bind(QStringLiteral("Pad|0|0|1"), {{"act", "go"}, {"mode", "count"}, {"n", 4}, {"ms", 500}});
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 1, 127);
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), 1);
    r.clock.advance(499);
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), 1);
    r.clock.advance(11);
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), 2);
    r.clock.advance(2000);
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), 4);
    EXPECT_EQ(r.midi.midiRepCount(), 0);
}

TEST(MidiLogicTest, StrobeTogglesWhileHeldAndRestoresOnRelease)
{
    Rig r;
    r.bind(QStringLiteral("Pad|0|0|2"), {{"act", "blackout"}, {"mode", "strobe"}, {"ms", 100}});
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 2, 127);
    EXPECT_TRUE(r.blackout);
    r.clock.advance(250);
    EXPECT_EQ(r.count(QStringLiteral("showctl.toggleBlackout()")), 3);
    EXPECT_TRUE(r.blackout);
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 2, 0);
    EXPECT_FALSE(r.blackout) << "the blackout is left as it was at the press";
    const int after = r.count(QStringLiteral("showctl.toggleBlackout()"));
    r.clock.advance(1000);
    EXPECT_EQ(r.count(QStringLiteral("showctl.toggleBlackout()")), after);
}

TEST(MidiLogicTest, LatchedFlashHoldsUntilTheSecondPress)
{
    Rig r;
    r.bind(QStringLiteral("Pad|0|0|3"), {{"act", "blackout"}, {"mode", "flash"}, {"latch", true}});
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 3, 127);
    EXPECT_TRUE(r.blackout);
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 3, 0);
    EXPECT_TRUE(r.blackout);
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 3, 127);
    EXPECT_FALSE(r.blackout);
}

TEST(MidiLogicTest, LearningKeepsTheModeAndOtherDevices)
{
    Rig r;
    r.bind(QStringLiteral("Pad|0|0|5"), {{"act", "go"}, {"mode", "count"}, {"n", 3}, {"ms", 250}});
    r.bind(QStringLiteral("Other|0|0|9"), {{"act", "go"}});
    r.midi.midiLearnArm(QStringLiteral("go"));
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 5, 0);
    EXPECT_EQ(r.midi.property("midiLearnAct").toString(), QStringLiteral("go"))
        << "a release does not learn";
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 0, 0, 5, 90);
    EXPECT_TRUE(r.midi.property("midiLearnAct").toString().isEmpty());
    const QVariantMap m = r.win.property("midiMap").toMap();
    EXPECT_EQ(m.value(QStringLiteral("Pad|0|0|5")).toMap().value(QStringLiteral("mode")).toString(),
              QStringLiteral("count"));
    EXPECT_EQ(m.value(QStringLiteral("Pad|0|0|5")).toMap().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_TRUE(m.contains(QStringLiteral("Other|0|0|9")));
    EXPECT_EQ(r.countPrefix(QStringLiteral("onair.goManual(")), 0) << "learning fires nothing";
    EXPECT_EQ(r.count(QStringLiteral("config.saveConfig()")), 1);

    // Learning GO on a second key of the same device moves the binding there.
    r.midi.midiLearnArm(QStringLiteral("go"));
    r.midi.handleMidiEvent(QStringLiteral("Pad"), 1, 0, 7, 100);
    const QVariantMap moved = r.win.property("midiMap").toMap();
    EXPECT_FALSE(moved.contains(QStringLiteral("Pad|0|0|5")));
    EXPECT_TRUE(moved.contains(QStringLiteral("Pad|1|0|7")));
    EXPECT_TRUE(moved.contains(QStringLiteral("Other|0|0|9")));
}

TEST(MidiLogicTest, ModeParametersAreHeldToTheirRanges)
{
    struct Case {
        const char *field;
        QVariant in;
        QVariant stored;
    };
    const QList<Case> cases{{"ms", 5, 20},   {"ms", "abc", 500}, {"ms", 90000, 60000},
                            {"n", 0, 1},     {"n", 2.6, 3},      {"lvl", 150, 100},
                            {"lvl", -3, -1}, {"latch", 1, true}};
    for (const Case &c : cases) {
        Rig r;
        r.bind(QStringLiteral("Pad|0|0|1"), {{"act", "go"}});
        r.midi.midiSetModeParam(QStringLiteral("Pad|0|0|1"), QLatin1String(c.field), c.in);
        const QVariant got = r.win.property("midiMap")
                                 .toMap()
                                 .value(QStringLiteral("Pad|0|0|1"))
                                 .toMap()
                                 .value(QLatin1String(c.field));
        EXPECT_EQ(got.toString(), c.stored.toString())
            << c.field << " " << c.in.toString().toStdString();
    }
    Rig r;
    const QVariantMap migrated = r.midi.midiMigrateModes(
        QVariantMap{{"a", QVariantMap{{"act", "pause"}, {"mode", "interval"}}},
                    {"b", QVariantMap{{"act", "master.video"}, {"mode", "count"}}},
                    {"c", QVariantMap{{"act", "go"}, {"mode", "infinite"}}}});
    EXPECT_EQ(migrated.value("a").toMap().value("mode").toString(), QStringLiteral("strobe"));
    EXPECT_EQ(migrated.value("b").toMap().value("mode").toString(), QStringLiteral("normal"));
    EXPECT_EQ(migrated.value("c").toMap().value("mode").toString(), QStringLiteral("infinite"));
}

TEST(LedOscLogicTest, OscAddressesFireTheirCommands)
{
    struct Case {
        const char *address;
        QVariantList args;
        QString expect; // a journal entry, or "" for nothing at all on the show
    };
    const QList<Case> cases{{"/zomo/go", {}, "onair.goManual(0)"},
                            {"/ZOMO/GO", {}, "onair.goManual(0)"},
                            {"/zomo/gocue", {QStringLiteral("2 - 5")}, "onair.goManual(7)"},
                            {"/zomo/gocue", {2, 5}, "onair.goManual(7)"},
                            {"/zomo/gocue", {7}, "onair.goManual(6)"},
                            {"/zomo/gocue", {QStringLiteral("abc")}, ""},
                            {"/zomo/gocue", {QStringLiteral("3-9")}, ""},
                            {"/zomo/blackout", {}, "showctl.toggleBlackout()"},
                            {"/zomo/blackout", {true}, "showctl.toggleBlackout()"},
                            {"/zomo/blackout", {0}, ""},
                            {"/zomo/blackout", {QStringLiteral("x")}, ""},
                            {"/zomo/master", {1.7}, "showctl.setVideoMaster(1)"},
                            {"/zomo/master", {}, ""},
                            {"/zomo/other", {}, ""}};
    for (const Case &c : cases) {
        Rig r;
        r.ledosc.oscDispatch(QLatin1String(c.address), c.args);
        QStringList acted;
        for (const QString &e : r.journal)
            if (e.startsWith(QLatin1String("onair.goManual")) ||
                e.startsWith(QLatin1String("showctl.")))
                acted << e;
        EXPECT_EQ(acted, c.expect.isEmpty() ? QStringList() : QStringList{c.expect})
            << c.address << " " << QVariant(c.args).toStringList().join(',').toStdString();
    }
}

TEST(LedOscLogicTest, StateGoesOutOnceWhenItChanges)
{
    Rig r;
    r.ledosc.setOscOutOn(true);
    EXPECT_EQ(r.countPrefix(QStringLiteral("OscServer.sendMsg(")), 8)
        << "switching on sends everything";
    r.journal.clear();
    r.ledosc.oscDispatch(QStringLiteral("/zomo/go"), {});
    r.ledosc.midiLedsDirty();
    r.ledosc.midiLedsDirty();
    r.clock.advance(61);
    QStringList sent;
    for (const QString &e : r.journal)
        if (e.startsWith(QLatin1String("OscServer.sendMsg(")))
            sent << e;
    EXPECT_EQ(sent,
              (QStringList{"OscServer.sendMsg(/zomo/cue,1)", "OscServer.sendMsg(/zomo/cue/tab,1)",
                           "OscServer.sendMsg(/zomo/cue/addr,1-1)"}));
    r.journal.clear();
    r.ledosc.midiLedsDirty();
    r.clock.advance(61);
    EXPECT_EQ(r.countPrefix(QStringLiteral("OscServer.sendMsg(")), 0);
}

TEST(LedOscLogicTest, PadColoursFollowTheControllerModel)
{
    Rig r;
    struct Case {
        const char *kind;
        QVariantMap look;
        int ch;
        int vel;
    };
    const QList<Case> cases{
        {"tri", {{"c", "green"}, {"fx", "solid"}}, 0, 1},
        {"tri", {{"c", "yellow"}, {"fx", "solid"}}, 0, 5},
        {"tri", {{"c", "green"}, {"fx", "blink"}}, 0, 2},
        {"tri", {{"c", "white"}, {"fx", "solid"}}, 0, 5},
        {"rgb", {{"c", "red"}, {"fx", "solid"}}, 0, 5},
        {"rgb", {{"c", "red"}, {"fx", "blink"}}, 14, 5},
        {"raw", {{"c", "green"}, {"fx", "solid"}}, 0, 1},
        {"raw", {{"c", "red"}, {"fx", "blink"}}, 0, 4},
        {"mono2", {{"c", "red"}, {"fx", "blink"}}, 0, 2},
    };
    for (const Case &c : cases) {
        const QString kind = QLatin1String(c.kind);
        const QVariantMap msg =
            r.ledosc.midiLedEncode(kind, r.ledosc.midiLedNative(kind, c.look), 0);
        EXPECT_EQ(msg.value("ch").toInt(), c.ch) << c.kind;
        EXPECT_EQ(msg.value("vel").toInt(), c.vel) << c.kind;
    }
    EXPECT_EQ(r.ledosc.midiLedKind(QStringLiteral("APC MINI"), 10), QStringLiteral("tri"));
    EXPECT_EQ(r.ledosc.midiLedKind(QStringLiteral("APC MINI mk2"), 10), QStringLiteral("raw"));
    EXPECT_EQ(r.ledosc.midiLedKind(QStringLiteral("APC40 mkII"), 0x34), QStringLiteral("mono2"));
    EXPECT_EQ(r.ledosc.midiLedKind(QStringLiteral("APC40 mkII"), 0x60), QStringLiteral("none"));

    // A blackout pad on an APC40 mkII: red, then blinking red while the blackout is on; a
    // binding that goes away is switched off at the next refresh.
    r.bind(QStringLiteral("APC40 mkII|0|0|5"), {{"act", "blackout"}});
    r.ledosc.midiRefreshLeds();
    EXPECT_TRUE(r.journal.contains(QStringLiteral("MidiRouter.sendNote(APC40 mkII,0,5,5)")));
    r.ledosc.oscDispatch(QStringLiteral("/zomo/blackout"), {1});
    r.win.setProperty("midi", QVariant::fromValue<QObject *>(&r.midi));
    r.journal.clear();
    r.ledosc.midiRefreshLeds();
    EXPECT_EQ(r.journal, QStringList{QStringLiteral("MidiRouter.sendNote(APC40 mkII,14,5,5)")});
    r.win.setProperty("midiMap", QVariantMap());
    r.journal.clear();
    r.ledosc.midiRefreshLeds();
    EXPECT_EQ(r.journal, QStringList{QStringLiteral("MidiRouter.sendNote(APC40 mkII,0,5,0)")});
    EXPECT_EQ(r.ledosc.property("midiLedLastOff").toStringList(), QStringList{"APC40 mkII|0|0|5"});
}

// A list model as scripts see one: count and get(i).
class CueRows : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count NOTIFY countChanged)
public:
    int count = 0;
    Q_INVOKABLE QVariant get(int) const { return QVariantMap(); }
signals:
    void countChanged();
};

TEST(FxProbeLogicTest, BuildsTwoCameraCuesAndRunsItsPhasesOnTheClock)
{
    struct Case {
        const char *mode;
        QStringList devices;
        QString camera;
        int width, height;
        bool xf, fx;
    };
    const QList<Case> cases{
        {"xf@3840x2160", {"Built-in", "USB CAMERA HD"}, "USB CAMERA HD", 3840, 2160, true, true},
        {"nofx", {"Built-in", "Capture 2"}, "Built-in", 1920, 1080, false, false},
        {"", {}, "", 0, 0, false, false}};
    for (const Case &c : cases) {
        QStringList journal;
        GlueFake win{"win", &journal}, cue{"cue", &journal}, cuelist{"cuelist", &journal},
            tline{"tline", &journal}, effects{"effects", &journal}, onair{"onair", &journal},
            project{"project", &journal}, showctl{"showctl", &journal},
            devices{"CaptureDevices", &journal};
        CueRows rows;
        qmlTestApplication();
        win.setProperty("layerCues", QVariant::fromValue<QObject *>(&rows));
        win.setProperty("project", QVariant::fromValue<QObject *>(&project));
        win.setProperty("showctl", QVariant::fromValue<QObject *>(&showctl));
        win.setProperty("currentTab", 3);
        cue.setProperty("cuelist", QVariant::fromValue<QObject *>(&cuelist));
        cue.setProperty("tline", QVariant::fromValue<QObject *>(&tline));
        cue.setProperty("effects", QVariant::fromValue<QObject *>(&effects));
        cue.setProperty("onair", QVariant::fromValue<QObject *>(&onair));
        cue.setProperty("editMode", false);
        QVariantList list;
        for (const QString &name : c.devices)
            list.append(QVariantMap{{"name", name}, {"id", QStringLiteral("cam:") + name}});
        devices.answer = [&](const QString &, const QVariantList &) -> QVariant { return list; };
        cuelist.answer = [&](const QString &fn, const QVariantList &) -> QVariant {
            if (fn == QLatin1String("saveLayerCue"))
                ++rows.count;
            return {};
        };
        StepClock clock;
        FxProbeLogic probe;
        probe.setProperty("win", QVariant::fromValue<QObject *>(&win));
        probe.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        probe.setService(QStringLiteral("CaptureDevices"), &devices);
        probe.setService(QStringLiteral("CompositorEngine"), nullptr);
        probe.useClock(&clock);
        probe.fxLeakProbeStart(QLatin1String(c.mode));
        if (c.devices.isEmpty()) {
            EXPECT_EQ(journal, QStringList{"CaptureDevices.list()"}) << "no camera, nothing built";
            EXPECT_TRUE(probe.fxProbeSteps().isEmpty());
            continue;
        }
        const QString id = QStringLiteral("cam:") + c.camera;
        EXPECT_TRUE(journal.contains(
            QStringLiteral("project.newProject(25,%1,%2)").arg(c.width).arg(c.height)));
        EXPECT_EQ(journal.count(QStringLiteral("tline.dropToLayer(0,0,%1,%2)").arg(id, c.camera)),
                  2);
        EXPECT_EQ(journal.count(QStringLiteral("effects.fxAddToLayer(0,particles)")), c.fx ? 1 : 0);
        EXPECT_EQ(journal.count(QStringLiteral("effects.fxAddToLayer(0,fire)")), c.fx ? 1 : 0);
        EXPECT_EQ(journal.count(QStringLiteral("cuelist.setCueField(0,transition,1)")),
                  c.xf ? 1 : 0);
        EXPECT_EQ(journal.count(QStringLiteral("cuelist.setCueField(1,transDur,1)")), c.xf ? 1 : 0);
        EXPECT_EQ(probe.cueA(), 0);
        EXPECT_EQ(probe.cueB(), 1);
        EXPECT_EQ(win.property("currentTab").toInt(), 0);
        // Phases: idle at once, A at 20 s, B at 40 s, STOP ALL at 60 s, the end at 80 s.
        EXPECT_EQ(probe.property("fxProbeStep").toInt(), 1);
        clock.advance(19999);
        EXPECT_FALSE(journal.contains(QStringLiteral("onair.goManual(0)")));
        clock.advance(1);
        EXPECT_TRUE(journal.contains(QStringLiteral("onair.goManual(0)")));
        clock.advance(20000);
        EXPECT_TRUE(journal.contains(QStringLiteral("onair.goManual(1)")));
        EXPECT_FALSE(journal.contains(QStringLiteral("showctl.stopAllShow()")));
        clock.advance(20000);
        EXPECT_TRUE(journal.contains(QStringLiteral("showctl.stopAllShow()")));
        clock.advance(60000);
        EXPECT_EQ(probe.property("fxProbeStep").toInt(), 5);
        EXPECT_FALSE(clock.anyScheduled()) << "the timers stop after the last phase";
    }
}

TEST(AudioDeckSyncTest, EveryTickFeedsTheFourDecksWhileTheOutputIsReady)
{
    QStringList journal;
    GlueFake cue{"cue", &journal}, onair{"onair", &journal}, audio{"AudioEngine", &journal},
        comp{"CompositorEngine", &journal}, matrix{"matrix", &journal};
    qmlTestApplication();
    cue.setProperty("mirrorDeck", 1);
    cue.setProperty("playhead", 3.5);
    onair.setProperty("deck0Ph", 1.25);
    onair.setProperty("deck1Ph", 7.5);
    onair.setProperty("deck0Play", true);
    onair.setProperty("deck1Play", false);
    onair.answer = [](const QString &, const QVariantList &args) -> QVariant {
        return args.value(0).toInt() == 0 ? 0.25 : 0.75;
    };
    comp.answer = [](const QString &fn, const QVariantList &) -> QVariant {
        if (fn == QLatin1String("composeAudioList"))
            return QVariantList{QVariantMap{{"asrc", "a.wav"}}};
        return QVariantMap{{"x", 1.5}};
    };
    matrix.answer = [](const QString &, const QVariantList &) -> QVariant {
        return QVariantList{QVariantMap{{"asrc", "m.wav"}}, QVariantMap{{"asrc", "n.wav"}}};
    };
    audio.setProperty("ready", false);
    StepClock clock;
    AudioDeckSync sync;
    sync.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
    sync.setProperty("onair", QVariant::fromValue<QObject *>(&onair));
    sync.setProperty("audio", QVariant::fromValue<QObject *>(&audio));
    sync.setProperty("compositor", QVariant::fromValue<QObject *>(&comp));
    sync.setProperty("matrix", QVariant::fromValue<QObject *>(&matrix));
    sync.useClock(&clock);
    sync.setRunning(true);
    clock.advance(100);
    EXPECT_TRUE(journal.isEmpty()) << "nothing while the output is not ready";
    audio.setProperty("ready", true);
    clock.advance(33);
    QStringList decks;
    for (const QString &e : journal)
        if (e.startsWith(QLatin1String("AudioEngine.syncDeck")) ||
            e.startsWith(QLatin1String("CompositorEngine.compose")))
            decks << e;
    EXPECT_EQ(decks, (QStringList{"CompositorEngine.composeAudioList(0,1.25,0.25)",
                                  "AudioEngine.syncDeck(progA,1,1.25,true,true)",
                                  "CompositorEngine.composeAudioList(2,7.5,0.75)",
                                  "AudioEngine.syncDeck(progB,1,7.5,false,true)",
                                  "AudioEngine.syncDeck(edit,0,3.5,false,false)",
                                  "AudioEngine.syncDeck(matrix,2,0,true,true)"}));
    journal.clear();
    clock.advance(33 * 3);
    EXPECT_EQ(journal.count(QStringLiteral("AudioEngine.syncDeck(progA,1,1.25,true,true)")), 3);
}

} // namespace

#include "controllogic_test.moc"
