#pragma once

#include "fakelogic.h"
#include "qml/onairlogic.h"
#include "qml/onairsink.h"
#include "qml/qmlcall.h"
#include "qml/stepclock.h"
#include "services/rowmodel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

// The compositor as the on-air logic sees it: records the commands and reports a deck clock
// the test sets.
class OnAirRecordingSink : public OnAirSink
{
public:
    explicit OnAirRecordingSink(const StepClock &clock) : m_clock(clock) {}

    QStringList calls;
    QVariantList layers[2];
    double pos[2] = {-1, -1};
    int epoch[2] = {-1, -1};
    double startAt[2] = {0, 0};
    QList<double> prewarmPacked[2];
    QStringList prewarmSrcs[2];
    QString prewarmKey[2];
    int touched = 0;

    static int deckOf(const QString &key) { return key == QLatin1String("progB") ? 1 : 0; }

    void setDeckLayers(int which, const QVariantList &l) override
    {
        calls << QStringLiteral("setDeckLayers %1 %2").arg(which).arg(l.size());
        if (which == 0 || which == 1)
            layers[which] = l;
    }
    void setDeckStartAt(const QString &key, double atMs) override
    {
        calls << QStringLiteral("setDeckStartAt %1 %2").arg(key).arg(atMs);
        startAt[deckOf(key)] = atMs;
    }
    double deckPos(const QString &key) const override { return pos[deckOf(key)]; }
    int deckEpoch(const QString &key) const override { return epoch[deckOf(key)]; }
    void setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                    const QStringList &srcs) override
    {
        calls << QStringLiteral("setPrewarm %1 %2 %3").arg(slot).arg(deckKey).arg(srcs.join(','));
        prewarmKey[slot] = deckKey;
        prewarmPacked[slot] = packed;
        prewarmSrcs[slot] = srcs;
    }
    void editorTouched() override { ++touched; }
    double steadyNowMs() const override { return m_clock.nowMs(); }

private:
    const StepClock &m_clock;
};

// One fake for every neighbour of the on-air logic: dynamic properties hold its state, each
// function a caller may use records "name.fn(args)" in the shared journal and answers from a
// handler or from `answers`.
class OnAirFake : public QObject
{
    Q_OBJECT
public:
    OnAirFake(QString name, QStringList *journal) : m_name(std::move(name)), m_journal(journal)
    {
        setObjectName(m_name);
    }

    OnAirFake &with(const char *property, const QVariant &value)
    {
        setProperty(property, value);
        return *this;
    }

    QVariantMap answers;
    QHash<QString, std::function<QVariant(const QVariantList &)>> handlers;

    Q_INVOKABLE QVariant logShowEvent(const QVariant &a, const QVariant &b) { return note("logShowEvent", {a, b}); }
    Q_INVOKABLE QVariant airFilesRebase() { return note("airFilesRebase", {}); }
    Q_INVOKABLE QVariant cueNumPad(const QVariant &a) { return note("cueNumPad", {a}); }
    Q_INVOKABLE QVariant cueLabel(const QVariant &a) { return note("cueLabel", {a}); }
    Q_INVOKABLE QVariant stopAllRelease(const QVariant &a) { return note("stopAllRelease", {a}); }
    Q_INVOKABLE QVariant tcMode() { return note("tcMode", {}); }
    Q_INVOKABLE QVariant liveClear() { return note("liveClear", {}); }
    Q_INVOKABLE QVariant netSyncStartWanted() { return note("netSyncStartWanted", {}); }
    Q_INVOKABLE QVariant tlAskArm(const QVariant &a, const QVariant &) { return note("tlAskArm", {a}); }
    Q_INVOKABLE QVariant pushCueHistory() { return note("pushCueHistory", {}); }
    Q_INVOKABLE QVariant histSync() { return note("histSync", {}); }
    Q_INVOKABLE QVariant whyNot(const QVariant &a) { return note("whyNot", {a}); }
    Q_INVOKABLE QVariant refuse(const QVariant &a) { return note("refuse", {a}); }
    Q_INVOKABLE QVariant midiLedsDirty() { return note("midiLedsDirty", {}); }
    Q_INVOKABLE QVariant splitPurgeSoon() { return note("splitPurgeSoon", {}); }
    Q_INVOKABLE QVariant editUnsaved() { return note("editUnsaved", {}); }
    Q_INVOKABLE QVariant cueViewTid() { return note("cueViewTid", {}); }
    Q_INVOKABLE QVariant snapshotLayers() { return note("snapshotLayers", {}); }
    Q_INVOKABLE QVariant applyLayersToModel(const QVariant &a, const QVariant &b) { return note("applyLayersToModel", {a, b}); }
    Q_INVOKABLE QVariant newCue() { return note("newCue", {}); }
    Q_INVOKABLE QVariant cueById(const QVariant &a) { return note("cueById", {a}); }
    Q_INVOKABLE QVariant setCueDur(const QVariant &a, const QVariant &b) { return note("setCueDur", {a, b}); }
    Q_INVOKABLE QVariant cueTidTcOn(const QVariant &a) { return note("cueTidTcOn", {a}); }
    Q_INVOKABLE QVariant mkAirCue() { return note("mkAirCue", {}); }
    Q_INVOKABLE QVariant mkOfCue(const QVariant &a) { return note("mkOfCue", {a}); }
    Q_INVOKABLE QVariant selectLayer(const QVariant &a) { return note("selectLayer", {a}); }

signals:
    void transportFlash(const QString &act);

private:
    QVariant note(const char *fn, const QVariantList &args)
    {
        QStringList shown;
        for (const QVariant &a : args)
            shown.append(a.typeId() == QMetaType::QVariantList
                             ? QStringLiteral("[%1]").arg(a.toList().size())
                             : a.toString());
        if (m_journal)
            m_journal->append(m_name + QLatin1Char('.') + QLatin1String(fn) + QLatin1Char('(') +
                              shown.join(QLatin1Char(',')) + QLatin1Char(')'));
        const QString key = QLatin1String(fn);
        if (handlers.contains(key))
            return handlers.value(key)(args);
        return answers.value(key);
    }

    QString m_name;
    QStringList *m_journal;
};

// The timeline's fake, with revision counters that signal their changes as the real ones do.
class OnAirTimelineFake : public OnAirFake
{
    Q_OBJECT
    Q_PROPERTY(int layRev MEMBER m_layRev NOTIFY layRevChanged)
    Q_PROPERTY(int mkRev MEMBER m_mkRev NOTIFY mkRevChanged)
public:
    using OnAirFake::OnAirFake;

signals:
    void layRevChanged();
    void mkRevChanged();

private:
    int m_layRev = 0;
    int m_mkRev = 0;
};

// A layer record with its media and the fields a test names.
inline QVariantMap onairLayer(const QString &src, const QVariantMap &over = {})
{
    QVariantMap l{{"src", src}, {"vis", true}, {"op", 100}, {"px", 960}, {"py", 540},
                  {"sx", 100}, {"sy", 100}, {"start", 0}, {"len", 0}};
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        l.insert(it.key(), it.value());
    return l;
}

inline QString onairSnap(const QVariantList &layers)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(layers)).toJson(QJsonDocument::Compact));
}

// The on-air logic among fakes of all its neighbours, on a fake clock, with a cue list the test
// fills.
class OnAirHarness
{
public:
    QStringList journal;
    StepClock clock{1'000'000};
    OnAirRecordingSink sink{clock};
    OnAirFake win{"win", &journal};
    OnAirFake cue{"cue", &journal};
    OnAirFake cuelist{"cuelist", &journal};
    OnAirTimelineFake tline{"tline", &journal};
    OnAirFake fmt{"fmt", &journal};
    OnAirFake showctl{"showctl", &journal};
    OnAirFake tcs{"tcs", &journal};
    OnAirFake midi{"midi", &journal};
    OnAirFake net{"net", &journal};
    OnAirFake project{"project", &journal};
    OnAirFake history{"history", &journal};
    OnAirFake editRules{"editRules", &journal};
    OnAirFake ledosc{"ledosc", &journal};
    OnAirFake effects{"effects", &journal};
    OnAirFake bake{"bake", &journal};
    OnAirFake config{"config", &journal};
    RowModel cues;
    RowModel layers;
    OnAirLogic air;
    QString editorSnap = QStringLiteral("[]");

    OnAirHarness()
    {
        qmlTestApplication();
        cues.setSchema({{"name", ""}, {"tab", "t1"}, {"cid", ""}, {"en", true}, {"dur", 0},
                        {"onEnd", 1}, {"nextCue", -1}, {"transition", 0}, {"transDur", 0},
                        {"wipeSoft", 8}, {"snap", "[]"}, {"timecode", 0}, {"markers", ""},
                        {"col", ""}});
        layers.setSchema({{"src", ""}, {"vis", true}, {"op", 100}, {"px", 960}, {"py", 540},
                          {"sx", 100}, {"sy", 100}, {"start", 0}, {"len", 0}});
        win.with("fpsMs", 20).with("fpsDt", 0.02).with("engineThread", false)
            .with("audioXfMix", true).with("showLocked", false);
        for (auto [n, o] : {std::pair{"fmt", &fmt}, {"showctl", &showctl}, {"tcs", &tcs},
                            {"midi", &midi}, {"net", &net}, {"project", &project},
                            {"ledosc", &ledosc}, {"config", &config}})
            win.setProperty(n, QVariant::fromValue<QObject *>(o));
        showctl.with("showSpeed", 1.0).with("videoMaster", 1.0);
        tcs.with("clockRun", false).with("showClock", 0.0).with("chase", false).with("tcChase", false)
            .with("chaseLastTarget", -2).with("chaseLastInWin", false).with("chasePrevAdv", false)
            .with("tcStopMode", 1);
        tcs.answers["tcMode"] = 0;
        net.with("netFollowGoing", false).with("netFollowArmAt", 0).with("netSyncStartMs", 120)
            .with("netGoArmAt", 0);
        net.answers["netSyncStartWanted"] = false;
        project.with("docQuiet", 0);
        config.with("diagLog", false);
        history.with("undoStack", QStringList{"u"}).with("redoStack", QStringList{"r"});
        effects.with("fxStructRev", 0);
        cue.with("editMode", false).with("airMuted", false).with("mirrorHold", false)
            .with("mirrorDeck", -1).with("playhead", 0.0).with("playing", false)
            .with("tlDuration", 30.0).with("tlDurationAuto", true)
            .with("editStash", QVariant::fromValue(nullptr));
        for (auto [n, o] : {std::pair{"cuelist", &cuelist}, {"tline", &tline},
                            {"history", &history}, {"effects", &effects}, {"bake", &bake}})
            cue.setProperty(n, QVariant::fromValue<QObject *>(o));
        cue.answers["editUnsaved"] = false;
        cuelist.with("curCue", -1).with("cueMultiSel", QVariantList()).with("cueDirty", false)
            .with("cueRowRev", 0);
        cuelist.answers["cueViewTid"] = "t1";
        cuelist.handlers["snapshotLayers"] = [this](const QVariantList &) { return QVariant(editorSnap); };
        // The editor holds what was loaded into it, as the real loader and snapshot do.
        cuelist.handlers["applyLayersToModel"] = [this](const QVariantList &a) {
            editorSnap = onairSnap(a.value(0).toList());
            return QVariant();
        };
        cuelist.handlers["newCue"] = [this](const QVariantList &) {
            cuelist.setProperty("curCue", -1);
            editorSnap = QStringLiteral("[]");
            return QVariant();
        };
        cuelist.handlers["cueTidTcOn"] = [](const QVariantList &a) { return QVariant(a.value(0).toString() == "t1"); };
        cuelist.handlers["cueById"] = [this](const QVariantList &a) {
            for (int i = 0; i < cues.count(); ++i)
                if (QmlCall::row(&cues, i).value("cid").toString() == a.value(0).toString())
                    return QVariant(i);
            return QVariant(-1);
        };
        tline.with("layRev", 0).with("mkRev", 0).with("tlMarkers", QVariantList())
            .with("selectedLayer", 0);
        tline.answers["mkAirCue"] = -1;
        fmt.handlers["cueNumPad"] = [](const QVariantList &a) {
            return QVariant(QStringLiteral("%1").arg(a.value(0).toInt() + 1, 2, 10, QLatin1Char('0')));
        };
        fmt.handlers["cueLabel"] = [](const QVariantList &a) {
            return QVariant(QStringLiteral("1-%1").arg(a.value(0).toInt() + 1, 2, 10, QLatin1Char('0')));
        };
        editRules.answers["whyNot"] = "";

        air.setSink(&sink);
        air.useClock(&clock);
        air.setWin(&win);
        air.setCue(&cue);
        air.setLayerCues(&cues);
        air.setLayersModel(&layers);
        air.setEditRules(&editRules);
        air.setTlineLogic(&tline);
    }

    // Appends a cue with one layer playing `src`, with the fields of `over`; answers its row.
    int addCue(const QString &name, const QVariantMap &over = {})
    {
        QVariantMap row{{"name", name}, {"cid", "C" + name},
                        {"snap", onairSnap({onairLayer("/media/" + name + ".mp4")})}};
        for (auto it = over.cbegin(); it != over.cend(); ++it)
            row.insert(it.key(), it.value());
        cues.append(row);
        return cues.count() - 1;
    }

    void engineOn() { win.setProperty("engineThread", true); }
    void advance(double ms) { clock.advance(ms); }
    QStringList journalOf(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : journal)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};
