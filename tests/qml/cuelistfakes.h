#pragma once

#include "qml/cuelistlogic.h"
#include "qml/cuemedia.h"
#include "qml/cueschema.h"
#include "qml/historylogic.h"
#include "services/rowmodel.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

// Stand-ins for the neighbours of the cue list logic, in a namespace of their own so that other
// test files of this binary may use the same names.
namespace cuelistfakes
{

class OnAir : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progLayerCue MEMBER progLayerCue)
    Q_PROPERTY(int deck0NextCue MEMBER deck0NextCue)
    Q_PROPERTY(int deck1NextCue MEMBER deck1NextCue)
    Q_PROPERTY(int deck0OnEnd MEMBER deck0OnEnd)
    Q_PROPERTY(int deck1OnEnd MEMBER deck1OnEnd)
    Q_PROPERTY(double deck0Len MEMBER deck0Len)
    Q_PROPERTY(double deck1Len MEMBER deck1Len)
    Q_PROPERTY(double deck0Ph MEMBER deck0Ph)
    Q_PROPERTY(double deck1Ph MEMBER deck1Ph)
    Q_PROPERTY(bool deck0Play MEMBER deck0Play)
    Q_PROPERTY(bool deck1Play MEMBER deck1Play)
    Q_PROPERTY(int live MEMBER live)
    Q_PROPERTY(int incoming MEMBER incoming)
    Q_PROPERTY(bool transitioning MEMBER transitioning)
    Q_PROPERTY(int progLive MEMBER progLive)
    Q_PROPERTY(int progRev MEMBER progRev)
    Q_PROPERTY(int airGen MEMBER airGen)
    Q_PROPERTY(QVariant deck0L MEMBER deck0L)
    Q_PROPERTY(QVariant deck1L MEMBER deck1L)

public:
    int progLayerCue = -1;
    int deck0NextCue = -1;
    int deck1NextCue = -1;
    int deck0OnEnd = 1;
    int deck1OnEnd = 1;
    double deck0Len = 30;
    double deck1Len = 30;
    double deck0Ph = 0;
    double deck1Ph = 0;
    bool deck0Play = false;
    bool deck1Play = false;
    int live = 0;
    int incoming = 0;
    bool transitioning = false;
    int progLive = -1;
    int progRev = 0;
    int airGen = 0;
    QVariant deck0L;
    QVariant deck1L;
    double view = 30;
    int precache = 0;
    QStringList calls;

    Q_INVOKABLE void schedulePrecache() { ++precache; }
    Q_INVOKABLE void goManual(int i) { calls.append(QStringLiteral("goManual(%1)").arg(i)); }
    Q_INVOKABLE void goCueLive(int i) { calls.append(QStringLiteral("goCueLive(%1)").arg(i)); }
    Q_INVOKABLE bool exitProgram()
    {
        calls.append(QStringLiteral("exitProgram"));
        progLive = -1;
        return true;
    }
    Q_INVOKABLE bool airReloadFromCue()
    {
        calls.append(QStringLiteral("airReloadFromCue"));
        return true;
    }
    Q_INVOKABLE double viewLen() const { return view; }
    Q_INVOKABLE int cueNextOn(int from) const { return nextOn(from); }

    std::function<int(int)> nextOn = [](int from) { return from + 1; };
};

class Timeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant tlMarkers MEMBER tlMarkers NOTIFY mkChanged)
    Q_PROPERTY(int layRev MEMBER layRev NOTIFY layRevChanged)
    Q_PROPERTY(int mkRev MEMBER mkRev NOTIFY mkChanged)
    Q_PROPERTY(int selectedLayer MEMBER selectedLayer)
    Q_PROPERTY(QVariant layerMultiSel MEMBER layerMultiSel)
    Q_PROPERTY(int layerAnchor MEMBER layerAnchor)

public:
    QVariant tlMarkers = QVariantList();
    int layRev = 0;
    int mkRev = 0;
    int selectedLayer = -1;
    QVariant layerMultiSel = QVariantList();
    int layerAnchor = -1;
    int renumbered = 0;
    QList<int> selected;
    // The model the timeline edits, for assignToLayer.
    RowModel *layers = nullptr;
    std::function<double(const QString &)> probe;
    int clipResets = 0;

    Q_INVOKABLE void selectLayer(int i)
    {
        selected.append(i);
        selectedLayer = i;
    }
    Q_INVOKABLE void renumberLayers()
    {
        ++renumbered;
        if (!layers)
            return;
        for (int i = 0; i < layers->count(); ++i)
            layers->setProperty(i, QStringLiteral("name"), QStringLiteral("LAYER %1").arg(i + 1));
    }
    Q_INVOKABLE void clipStructReset() { ++clipResets; }
    Q_INVOKABLE void assignToLayer(int i, const QString &path, const QString &nm)
    {
        if (!layers || i < 0 || i >= layers->count())
            return;
        layers->setProperty(i, QStringLiteral("src"), path);
        layers->setProperty(i, QStringLiteral("clipName"), nm.section(QLatin1Char('.'), 0, 0));
        const double d = probe ? probe(path) : 0;
        if (d > 0.05) {
            layers->setProperty(i, QStringLiteral("len"), d);
            if (duration)
                *duration = d;
        }
    }
    double *duration = nullptr;

signals:
    void layRevChanged();
    void mkChanged();
};

class CueItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *tline MEMBER tline)
    Q_PROPERTY(QObject *history MEMBER history)
    Q_PROPERTY(QObject *cueCanvas MEMBER cueCanvas)
    Q_PROPERTY(bool editMode MEMBER editMode)
    Q_PROPERTY(double tlDuration MEMBER tlDuration)
    Q_PROPERTY(bool tlDurationAuto MEMBER tlDurationAuto)
    Q_PROPERTY(double playhead MEMBER playhead)
    Q_PROPERTY(int mirrorDeck MEMBER mirrorDeck)
    Q_PROPERTY(bool airMuted MEMBER airMuted)

public:
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *tline = nullptr;
    QObject *history = nullptr;
    QObject *cueCanvas = nullptr;
    bool editMode = false;
    double tlDuration = 30;
    bool tlDurationAuto = true;
    double playhead = 0;
    int mirrorDeck = -1;
    bool airMuted = false;
    bool unsaved = false;

    Q_INVOKABLE bool editUnsaved() const { return unsaved; }
};

// The unsaved-work question: remembers what was asked and runs the follow-up on request.
class Project : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool tlAskOpen MEMBER tlAskOpen)

public:
    bool tlAskOpen = false;
    QStringList asked;
    QObject *followUp = nullptr;
    int edited = 0;

    Q_INVOKABLE void tlAskArm(const QString &reason, const QVariant &run)
    {
        asked.append(reason);
        followUp = run.value<QObject *>();
        tlAskOpen = true;
    }
    Q_INVOKABLE void showEdited() { ++edited; }
    // The operator's answer: the follow-up runs.
    void answer()
    {
        tlAskOpen = false;
        if (followUp)
            QMetaObject::invokeMethod(followUp, "run");
        followUp = nullptr;
    }
};

class Clipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selKind MEMBER selKind)

public:
    QString selKind;
};

class Midi : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant liveOv MEMBER liveOv)
    Q_PROPERTY(QString liveOvCue MEMBER liveOvCue)
    Q_PROPERTY(int liveRev MEMBER liveRev NOTIFY liveRevChanged)

public:
    QVariant liveOv = QVariantMap();
    QString liveOvCue;
    int liveRev = 0;

signals:
    void liveRevChanged();
};

class Win : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showLocked MEMBER showLocked)
    Q_PROPERTY(QObject *project MEMBER project)
    Q_PROPERTY(QObject *clipboard MEMBER clipboard)
    Q_PROPERTY(QObject *midi MEMBER midi)
    Q_PROPERTY(int compW MEMBER compW)
    Q_PROPERTY(int compH MEMBER compH)
    Q_PROPERTY(int currentTab MEMBER currentTab)

public:
    bool showLocked = false;
    QObject *project = nullptr;
    QObject *clipboard = nullptr;
    QObject *midi = nullptr;
    int compW = 1920;
    int compH = 1080;
    int currentTab = 0;

    Q_INVOKABLE bool isAudioPath(const QString &p) const
    {
        return p.endsWith(QLatin1String(".wav")) || p.endsWith(QLatin1String(".mp3"));
    }
};

class EditRules : public QObject
{
    Q_OBJECT

public:
    QString reason;
    QStringList refused;

    Q_INVOKABLE QString whyNot(int) const { return reason; }
    Q_INVOKABLE bool refuse(const QString &why)
    {
        refused.append(why);
        return false;
    }
};

// Media files by name: durations and thumbnails from tables; grabs land when told.
class Media : public CueMedia
{
public:
    QVariantMap durations;
    QStringList thumbCalls;
    std::function<void(const QImage &)> pendingGrab;
    QString configDir;
    QString captured = QStringLiteral("data:image/jpeg;base64,CAPTURE");

    double probeDuration(const QString &path) override { return durations.value(path).toDouble(); }
    QString videoThumbDataUri(const QString &path, double start, double len, int w, int h) override
    {
        thumbCalls.append(
            QStringLiteral("%1|%2|%3|%4x%5").arg(path).arg(start).arg(len).arg(w).arg(h));
        return QStringLiteral("data:image/jpeg;base64,") + path;
    }
    QString imageToDataUri(const QString &path) override
    {
        return QFile::exists(path) ? captured : QString();
    }
    bool remove(const QString &path) override { return QFile::remove(path); }
    QString appConfigDir() override { return configDir; }
    bool grab(QObject *, QSize, std::function<void(const QImage &)> done) override
    {
        pendingGrab = std::move(done);
        return true;
    }
};

// The cue list logic with its neighbours, the real undo history and real row models.
struct Rig {
    Win win;
    Project project;
    Clipboard clipboard;
    Midi midi;
    CueItem cue;
    OnAir onair;
    Timeline tline;
    EditRules rules;
    RowModel cues;
    RowModel layers;
    RowModel mediaModel;
    HistoryLogic history;
    CueListLogic list;
    std::shared_ptr<Media> media = std::make_shared<Media>();
    qint64 nowMs = 1'000'000;
    int ids = 0;

    Rig()
    {
        win.project = &project;
        win.clipboard = &clipboard;
        win.midi = &midi;
        cue.cuelist = &list;
        cue.onair = &onair;
        cue.tline = &tline;
        cue.history = &history;
        tline.layers = &layers;
        cues.setObjectName(QStringLiteral("layerCues"));
        layers.setObjectName(QStringLiteral("layersModel"));
        cues.setSchema(CueListLogic::cueRowSchema());
        layers.setSchema(CueListLogic::layerSchema());
        layers.setTransientRoles(
            {{QStringLiteral("expanded"), false}, {QStringLiteral("aOpen"), false}});
        mediaModel.setSchema({{QStringLiteral("n"), QVariantMap{{"d", ""}}},
                              {QStringLiteral("path"), QVariantMap{{"d", ""}}},
                              {QStringLiteral("isBin"), QVariantMap{{"d", false}}}});
        history.setWin(&win);
        history.setCue(&cue);
        history.setLayerCues(&cues);
        history.setLayersModel(&layers);
        history.setClock([this] { return nowMs; });
        list.setProperty("layersModel", QVariant::fromValue<QObject *>(&layers));
        list.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
        list.setProperty("editRules", QVariant::fromValue<QObject *>(&rules));
        list.setProperty("mediaModel", QVariant::fromValue<QObject *>(&mediaModel));
        list.setWin(&win);
        list.setCue(&cue);
        list.setMedia(media);
        list.setIdSource([this] { return QStringLiteral("C%1").arg(++ids); });
    }

    // Appends cues named by the texts, each with the given fields.
    void addCues(const QStringList &names, const QVariantMap &fields = {})
    {
        for (const QString &n : names) {
            QVariantMap ov = fields;
            ov.insert(QStringLiteral("name"), n);
            cues.append(list.cueRowNew(ov));
        }
    }
    QStringList names() const
    {
        QStringList out;
        for (const QVariantMap &r : cues.rows())
            out.append(r.value(QStringLiteral("name")).toString());
        return out;
    }
    QList<int> nextCues() const
    {
        QList<int> out;
        for (const QVariantMap &r : cues.rows())
            out.append(r.value(QStringLiteral("nextCue")).toInt());
        return out;
    }
    QVariant field(int i, const char *f) const { return cues.rows().at(i).value(QLatin1String(f)); }
    void setLayers(const QVariantList &rows) { list.applyLayersToModel(rows, false); }
    void undo() { history.doUndo(); }
};

} // namespace cuelistfakes
