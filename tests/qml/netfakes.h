#pragma once

#include "fakelogic.h"

#include "qml/jsconvert.h"
#include "qml/netlogic.h"
#include "qml/qmlcall.h"
#include "qml/stepclock.h"
#include "services/rowmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Stand-ins of the show network logic's tests (their own names, so other test files may fake
// the same neighbours differently).
namespace netfakes
{

// One neighbour: the main window, a logic object or a native service. Properties are dynamic
// (set them to make a member exist); every call is written to a shared journal as
// "name.fn(args)" and answers from `answers` (or from `answer` when set). It carries the
// signals of the services, which tests emit themselves.
class Fake : public QObject
{
    Q_OBJECT
public:
    Fake(QString name, QStringList *journal) : m_name(std::move(name)), m_journal(journal)
    {
        setObjectName(m_name);
    }

    Fake &with(const char *property, const QVariant &value)
    {
        setProperty(property, value);
        return *this;
    }
    Fake &part(const char *property, QObject *owner)
    {
        setProperty(property, QVariant::fromValue(owner));
        return *this;
    }

    QVariantMap answers;
    std::function<QVariant(const QString &fn, const QVariantList &args)> answer;
    QStringList quiet; // functions not written to the journal

    // Main window.
    Q_INVOKABLE QVariant alertShow(const QVariant &a) { return note("alertShow", {a}); }
    Q_INVOKABLE QVariant showMaximized() { return note("showMaximized"); }
    Q_INVOKABLE QVariant raise() { return note("raise"); }
    Q_INVOKABLE QVariant requestActivate() { return note("requestActivate"); }
    Q_INVOKABLE QVariant toggleAudioMute() { return note("toggleAudioMute"); }
    Q_INVOKABLE QVariant mediaBasePath(const QVariant &a) { return note("mediaBasePath", {a}); }
    Q_INVOKABLE QVariant toAbs(const QVariant &a) { return note("toAbs", {a}); }
    Q_INVOKABLE QVariant syncExtraFiles() { return note("syncExtraFiles"); }
    Q_INVOKABLE QVariant netPushCullRegions() { return note("netPushCullRegions"); }
    Q_INVOKABLE QVariant mergeModelRows(const QVariant &m, const QVariant &rows)
    {
        if (QObject *model = m.value<QObject *>())
            QMetaObject::invokeMethod(model, "applyRows", Q_ARG(QVariantList, rows.toList()));
        return note("mergeModelRows", {QStringLiteral("model"), rows.toList().size()});
    }
    Q_INVOKABLE QVariant renderFps() { return note("renderFps"); }
    Q_INVOKABLE QVariant remoteRenderFps() { return note("remoteRenderFps"); }
    // Settings and project.
    Q_INVOKABLE QVariant saveConfig() { return note("saveConfig"); }
    Q_INVOKABLE QVariant openProjectFile(const QVariant &a, const QVariant &b)
    {
        return note("openProjectFile", {a, b});
    }
    Q_INVOKABLE QVariant saveProjectToDir(const QVariant &a)
    {
        return note("saveProjectToDir", {a});
    }
    Q_INVOKABLE QVariant syncAutoPushAfterSave() { return note("syncAutoPushAfterSave"); }
    Q_INVOKABLE QVariant docFpCues() { return note("docFpCues"); }
    Q_INVOKABLE QVariant docFpMedia() { return note("docFpMedia"); }
    Q_INVOKABLE QVariant netGenBumped(const QVariant &a) { return note("netGenBumped", {a}); }
    Q_INVOKABLE QVariant mediaGenFromSaved(const QVariant &a)
    {
        return note("mediaGenFromSaved", {a});
    }
    Q_INVOKABLE QVariant markSaved() { return note("markSaved"); }
    // On-air, cue list, history, format.
    Q_INVOKABLE QVariant airDeck() { return note("airDeck"); }
    Q_INVOKABLE QVariant airDeckPlaying() { return note("airDeckPlaying"); }
    Q_INVOKABLE QVariant goCueLive(const QVariant &a, const QVariant &b)
    {
        return note("goCueLive", {a, b});
    }
    Q_INVOKABLE QVariant bumpDeckEpoch(const QVariant &a) { return note("bumpDeckEpoch", {a}); }
    Q_INVOKABLE QVariant schedulePrecache() { return note("schedulePrecache"); }
    Q_INVOKABLE QVariant airReloadFromCue() { return note("airReloadFromCue"); }
    Q_INVOKABLE QVariant cueById(const QVariant &a) { return note("cueById", {a}); }
    Q_INVOKABLE QVariant cueRowFromSaved(const QVariant &a, const QVariant &b)
    {
        return note("cueRowFromSaved", {a, b});
    }
    Q_INVOKABLE QVariant cueEnsureIds() { return note("cueEnsureIds"); }
    Q_INVOKABLE QVariant cueEnsureTabs() { return note("cueEnsureTabs"); }
    Q_INVOKABLE QVariant snapshotLayersSaved() { return note("snapshotLayersSaved"); }
    Q_INVOKABLE QVariant histSync() { return note("histSync"); }
    Q_INVOKABLE QVariant cueLabel(const QVariant &a) { return note("cueLabel", {a}); }
    // Show control.
    Q_INVOKABLE QVariant toggleBlackout() { return note("toggleBlackout"); }
    Q_INVOKABLE QVariant stopAllShow() { return note("stopAllShow"); }
    Q_INVOKABLE QVariant setMasterLimits(const QVariant &a, const QVariant &b, const QVariant &c)
    {
        return note("setMasterLimits", {a, b, c});
    }
    Q_INVOKABLE QVariant setVideoMaster(const QVariant &a) { return note("setVideoMaster", {a}); }
    Q_INVOKABLE QVariant setAudioMaster(const QVariant &a) { return note("setAudioMaster", {a}); }
    Q_INVOKABLE QVariant applyIoFromProject(const QVariant &) { return note("applyIoFromProject"); }
    Q_INVOKABLE QVariant applyMasterLimFromProject(const QVariant &)
    {
        return note("applyMasterLimFromProject");
    }
    // Matrix and sources.
    Q_INVOKABLE QVariant mxSrcIdx(const QVariant &a) { return note("mxSrcIdx", {a}); }
    Q_INVOKABLE QVariant setMxClip(const QVariant &a, const QVariant &b, const QVariant &c)
    {
        return note("setMxClip", {a, b, c});
    }
    Q_INVOKABLE QVariant matrixRoute(const QVariant &a)
    {
        return note("matrixRoute", {a, property("matrixArmed")});
    }
    Q_INVOKABLE QVariant isVirtualSrc(const QVariant &a) { return note("isVirtualSrc", {a}); }
    Q_INVOKABLE QVariant pushSourceAlias() { return note("pushSourceAlias"); }
    // Outputs.
    Q_INVOKABLE QVariant outIsMine(const QVariant &a) { return note("outIsMine", {a}); }
    Q_INVOKABLE QVariant openNative(const QVariant &a) { return note("openNative", {a}); }
    Q_INVOKABLE QVariant closeNative(const QVariant &a) { return note("closeNative", {a}); }
    Q_INVOKABLE QVariant outHasBindRow(const QVariant &a)
    {
        return note("outHasBindRow", {QmlCall::plain(a).toMap().value(QStringLiteral("name"))});
    }
    Q_INVOKABLE QVariant screenGroupsFromSaved(const QVariant &a)
    {
        return note("screenGroupsFromSaved", {a});
    }
    // Media bin.
    Q_INVOKABLE QVariant mediaKey(const QVariant &a) { return note("mediaKey", {a}); }
    Q_INVOKABLE QVariant binRowsByPath(const QVariant &a) { return note("binRowsByPath", {a}); }
    Q_INVOKABLE QVariant replaceMediaFile(const QVariant &a, const QVariant &b, const QVariant &c,
                                          const QVariant &d)
    {
        return note("replaceMediaFile", {a, b, c, d});
    }
    Q_INVOKABLE QVariant binSortApply(const QVariant &a) { return note("binSortApply", {a}); }
    Q_INVOKABLE QVariant conformPush() { return note("conformPush"); }
    Q_INVOKABLE QVariant collectFiles(const QVariant &a) { return note("collectFiles", {a}); }
    Q_INVOKABLE QVariant collectAndConvert(const QVariant &a)
    {
        return note("collectAndConvert", {a});
    }
    // Compositor and presenter.
    Q_INVOKABLE QVariant deckPos(const QVariant &a) { return note("deckPos", {a}); }
    Q_INVOKABLE QVariant deckPosStamped(const QVariant &a) { return note("deckPosStamped", {a}); }
    Q_INVOKABLE QVariant setDeckFollow(const QVariant &a, const QVariant &b, const QVariant &c,
                                       const QVariant &d)
    {
        return note("setDeckFollow", {a, b, c, d});
    }
    Q_INVOKABLE QVariant deckFollowInfo(const QVariant &a) { return note("deckFollowInfo", {a}); }
    Q_INVOKABLE QVariant snapshotOutput(const QVariant &a, const QVariant &b, const QVariant &c,
                                        const QVariant &d, const QVariant &e)
    {
        return note("snapshotOutput", {a, b, c, d, e});
    }
    Q_INVOKABLE QVariant setUiHotkey(const QVariant &a) { return note("setUiHotkey", {a}); }
    Q_INVOKABLE QVariant setUiOnTop(const QVariant &w, const QVariant &b)
    {
        return note("setUiOnTop",
                    {w.value<QObject *>() ? QStringLiteral("win") : QStringLiteral("?"), b});
    }
    Q_INVOKABLE QVariant activateOutputsOnMonitorOf(const QVariant &w)
    {
        return note("activateOutputsOnMonitorOf",
                    {w.value<QObject *>() ? QStringLiteral("win") : QStringLiteral("?")});
    }
    // Show sync service.
    Q_INVOKABLE QVariant steadyNowMs() { return note("steadyNowMs"); }
    Q_INVOKABLE QVariant setTransferPort(const QVariant &a) { return note("setTransferPort", {a}); }
    Q_INVOKABLE QVariant setMasters(const QVariant &a, const QVariant &b, const QVariant &c,
                                    const QVariant &d, const QVariant &e, const QVariant &f,
                                    const QVariant &g)
    {
        return note("setMasters", {a, b, c, d, e, f, g});
    }
    Q_INVOKABLE QVariant setSpeed(const QVariant &a) { return note("setSpeed", {a}); }
    Q_INVOKABLE QVariant setNodeOutputs(const QVariant &a) { return note("setNodeOutputs", {a}); }
    Q_INVOKABLE QVariant setMatrix(const QVariant &a) { return note("setMatrix", {a}); }
    Q_INVOKABLE QVariant setShowIds(const QVariant &a, const QVariant &b)
    {
        return note("setShowIds", {a, b});
    }
    Q_INVOKABLE QVariant publishState(const QVariant &a, const QVariant &b, const QVariant &c,
                                      const QVariant &d, const QVariant &e, const QVariant &f,
                                      const QVariant &g, const QVariant &h)
    {
        return note("publishState", {a, b, c, d, e, f, g, h});
    }
    Q_INVOKABLE QVariant masterNow() { return note("masterNow"); }
    Q_INVOKABLE QVariant setWantSnaps(const QVariant &a) { return note("setWantSnaps", {a}); }
    Q_INVOKABLE QVariant masterWantsSnaps() { return note("masterWantsSnaps"); }
    Q_INVOKABLE QVariant sendSnap(const QVariant &a, const QVariant &b)
    {
        return note("sendSnap", {a, b});
    }
    Q_INVOKABLE QVariant setDisplays(const QVariant &a) { return note("setDisplays", {a}); }
    Q_INVOKABLE QVariant setMachineStats(const QVariant &a) { return note("setMachineStats", {a}); }
    // Show transfer service.
    Q_INVOKABLE QVariant startServer(const QVariant &a) { return note("startServer", {a}); }
    Q_INVOKABLE QVariant stopServer() { return note("stopServer"); }
    Q_INVOKABLE QVariant pushTo(const QVariant &a, const QVariant &b, const QVariant &c,
                                const QVariant &d, const QVariant &e)
    {
        return note("pushTo", {a, b, c, d, e});
    }
    Q_INVOKABLE QVariant checkTo(const QVariant &a, const QVariant &b, const QVariant &c,
                                 const QVariant &d, const QVariant &e)
    {
        return note("checkTo", {a, b, c, d, e});
    }
    Q_INVOKABLE QVariant setExtraFiles(const QVariant &a)
    {
        return note("setExtraFiles", {QmlCall::plain(a).toStringList().join(QLatin1Char('|'))});
    }
    Q_INVOKABLE QVariant setSkipFor(const QVariant &a, const QVariant &b)
    {
        return note("setSkipFor", {a, QmlCall::plain(b).toStringList().join(QLatin1Char('|'))});
    }
    Q_INVOKABLE QVariant nodeSkipSrcs(const QVariant &a, const QVariant &b)
    {
        return note("nodeSkipSrcs", {a, b});
    }
    Q_INVOKABLE QVariant showNodeNames(const QVariant &a) { return note("showNodeNames", {a}); }
    Q_INVOKABLE QVariant cancel() { return note("cancel"); }
    Q_INVOKABLE QVariant lastWaiting() { return note("lastWaiting"); }
    // Headless outputs and senders.
    Q_INVOKABLE QVariant openHeadless(const QVariant &a, const QVariant &b, const QVariant &c,
                                      const QVariant &d)
    {
        return note("openHeadless", {a, b, c, d});
    }
    Q_INVOKABLE QVariant closeHeadless(const QVariant &a) { return note("closeHeadless", {a}); }
    Q_INVOKABLE QVariant outputFps(const QVariant &a) { return note("outputFps", {a}); }
    Q_INVOKABLE QVariant setCullRole(const QVariant &a) { return note("setCullRole", {a}); }
    Q_INVOKABLE QVariant setCullRegions(const QVariant &a)
    {
        return note("setCullRegions", {QmlCall::json(a)});
    }
    Q_INVOKABLE QVariant setProxyRegions(const QVariant &a)
    {
        return note("setProxyRegions", {QmlCall::json(a)});
    }
    Q_INVOKABLE QVariant outEffDev(const QVariant &a) { return note("outEffDev", {a}); }
    Q_INVOKABLE QVariant outEffMon(const QVariant &a) { return note("outEffMon", {a}); }
    Q_INVOKABLE QVariant outEffDevIdx(const QVariant &a) { return note("outEffDevIdx", {a}); }
    Q_INVOKABLE QVariant uiMonIndex() { return note("uiMonIndex"); }
    Q_INVOKABLE QVariant stopFrom(const QVariant &a) { return note("stopFrom", {a}); }
    // The device senders: pixel map (3), NDI and Spout (4), SDI and AJA (6).
    Q_INVOKABLE QVariant setOut(const QVariant &a, const QVariant &b, const QVariant &c)
    {
        return note("setOut", {a, b, c});
    }
    Q_INVOKABLE QVariant setOut(const QVariant &a, const QVariant &b, const QVariant &c,
                                const QVariant &d)
    {
        return note("setOut", {a, b, c, d});
    }
    Q_INVOKABLE QVariant setOut(const QVariant &a, const QVariant &b, const QVariant &c,
                                const QVariant &d, const QVariant &e, const QVariant &f)
    {
        return note("setOut", {a, b, c, d, e, f});
    }

signals:
    void peersChanged();
    void peerAirChanged();
    void stateChanged();
    void progress(const QString &who, int done, int total, double mbDone, double mbTotal,
                  const QString &file);
    void finished(bool ok, const QString &message);
    void checked(const QString &host, bool ok, int behind, int total, double mb,
                 const QString &message, double mbShow, int waiting);
    void received(const QString &projectFile);
    void uiHotkeyPressed();

private:
    QVariant note(const char *fn, const QVariantList &args = {})
    {
        QStringList shown;
        for (const QVariant &a : args) {
            if (a.typeId() == QMetaType::QVariantList || a.typeId() == QMetaType::QVariantMap)
                shown << QmlCall::json(a);
            else if (a.typeId() == QMetaType::Double)
                shown << JsConvert::numberText(a.toDouble());
            else
                shown << a.toString();
        }
        if (m_journal && !quiet.contains(QLatin1String(fn)))
            m_journal->append(m_name + QLatin1Char('.') + QLatin1String(fn) + QLatin1Char('(') +
                              shown.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (answer) {
            const QVariant a = answer(QLatin1String(fn), args);
            if (a.isValid())
                return a;
        }
        return answers.value(QLatin1String(fn));
    }

    QString m_name;
    QStringList *m_journal;
};

// The journal lines of one neighbour's function.
inline QStringList callsOf(const QStringList &journal, const QString &prefix)
{
    QStringList out;
    for (const QString &line : journal)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// A row model with the display fields the network logic reads.
inline QVariantMap displaySchema()
{
    return {{QStringLiteral("name"), QString()}, {QStringLiteral("nodeOwner"), QString()},
            {QStringLiteral("open"), false},     {QStringLiteral("w"), 1920},
            {QStringLiteral("h"), 1080},         {QStringLiteral("dev"), QStringLiteral("mon")},
            {QStringLiteral("mon"), 0},          {QStringLiteral("full"), false},
            {QStringLiteral("hz"), 0},           {QStringLiteral("routedSrc"), QString()},
            {QStringLiteral("test"), false}};
}

inline QVariantMap display(const QString &name, const QString &owner, bool open)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("nodeOwner"), owner},
            {QStringLiteral("open"), open}};
}

// The peer table text of NetSync for these records.
inline QString peers(const QVariantList &records)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromVariantList(records)).toJson(QJsonDocument::Compact));
}

inline QVariantMap peer(const QString &name, int role, const QString &addr = QString(),
                        int tport = 0)
{
    QVariantMap p{{QStringLiteral("name"), name}, {QStringLiteral("role"), role}};
    if (!addr.isEmpty())
        p.insert(QStringLiteral("addr"), addr);
    if (tport > 0)
        p.insert(QStringLiteral("tport"), tport);
    return p;
}

// The whole neighbourhood of a NetLogic: the main window's parts, the services and the shared
// models, all stand-ins except the row models and the clock.
struct NetRig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake cue{QStringLiteral("cue"), &journal};
    Fake onair{QStringLiteral("onair"), &journal};
    Fake cuelist{QStringLiteral("cuelist"), &journal};
    Fake history{QStringLiteral("history"), &journal};
    Fake showctl{QStringLiteral("showctl"), &journal};
    Fake tcs{QStringLiteral("tcs"), &journal};
    Fake outputs{QStringLiteral("outputs"), &journal};
    Fake project{QStringLiteral("project"), &journal};
    Fake config{QStringLiteral("config"), &journal};
    Fake bin{QStringLiteral("bin"), &journal};
    Fake matrix{QStringLiteral("matrix"), &journal};
    Fake fmt{QStringLiteral("fmt"), &journal};
    Fake sources{QStringLiteral("sources"), &journal};
    Fake sync{QStringLiteral("NetSync"), &journal};
    Fake transfer{QStringLiteral("SyncTransfer"), &journal};
    Fake presenter{QStringLiteral("OutputPresenter"), &journal};
    Fake compositor{QStringLiteral("CompositorEngine"), &journal};
    Fake audio{QStringLiteral("AudioEngine"), &journal};
    Fake pixelOut{QStringLiteral("PixelOut"), &journal};
    RowModel displays;
    RowModel slices;
    RowModel cueRows;
    RowModel media;
    RowModel mxSrcs;
    RowModel cuePresets;
    RowModel salvos;
    StepClock clock{1000000};
    NetLogic net;

    NetRig()
    {
        qmlTestApplication();
        displays.setSchema(displaySchema());
        slices.setSchema({{QStringLiteral("sid"), QString()},
                          {QStringLiteral("disp"), 0},
                          {QStringLiteral("en"), true},
                          {QStringLiteral("routedSrc"), QString()},
                          {QStringLiteral("routedIid"), QString()},
                          {QStringLiteral("txMap"), QStringLiteral("{}")},
                          {QStringLiteral("rsx"), 100.0},
                          {QStringLiteral("rpx"), 0.0},
                          {QStringLiteral("sx"), 0},
                          {QStringLiteral("sy"), 0},
                          {QStringLiteral("sw"), 1920},
                          {QStringLiteral("sh"), 1080}});
        cueRows.setSchema({{QStringLiteral("name"), QString()},
                           {QStringLiteral("cid"), QString()},
                           {QStringLiteral("snap"), QStringLiteral("[]")},
                           {QStringLiteral("dur"), 30},
                           {QStringLiteral("onEnd"), 1},
                           {QStringLiteral("nextCue"), -1}});
        media.setSchema({{QStringLiteral("n"), QString()},
                         {QStringLiteral("path"), QString()},
                         {QStringLiteral("info"), QString()},
                         {QStringLiteral("dur"), 0},
                         {QStringLiteral("ord"), 0},
                         {QStringLiteral("bin"), QString()},
                         {QStringLiteral("isBin"), false},
                         {QStringLiteral("cfps"), 0}});
        mxSrcs.setSchema({{QStringLiteral("iid"), QString()}, {QStringLiteral("cop"), 1.0}});
        cuePresets.setSchema({{QStringLiteral("name"), QString()},
                              {QStringLiteral("px"), 0},
                              {QStringLiteral("py"), 0},
                              {QStringLiteral("sx"), 100},
                              {QStringLiteral("sy"), 100},
                              {QStringLiteral("op"), 100}});
        salvos.setSchema(
            {{QStringLiteral("name"), QString()}, {QStringLiteral("data"), QString()}});

        win.part("showctl", &showctl)
            .part("tcs", &tcs)
            .part("outputs", &outputs)
            .part("project", &project)
            .part("config", &config)
            .part("bin", &bin)
            .part("matrix", &matrix)
            .part("fmt", &fmt)
            .part("sources", &sources)
            .with("visible", true)
            .with("visibility", 2)
            .with("currentTab", 0)
            .with("setupCat", 0)
            .with("showLocked", false)
            .with("launcherCanReturn", true)
            .with("projectDir", QStringLiteral("/shows/Gala"))
            .with("projectName", QStringLiteral("Gala"))
            .with("projectId", QStringLiteral("p-1"))
            .with("projectFps", 25)
            .with("engineThread", true)
            .with("presenterBusy", false)
            .with("loading", false)
            .with("audioMuted", false)
            .with("audioPreMute", 1.0)
            .with("mediaMissRev", 0)
            .with("compW", 1920)
            .with("compH", 1080)
            .with("dmxCueSlots", QVariantList())
            .with("actionScope", 1)
            .with("actionPreroll", 30.0)
            .with("actionKeepPast", false)
            .with("audioXfMix", true);
        cue.part("onair", &onair)
            .part("cuelist", &cuelist)
            .part("history", &history)
            .with("airMuted", false)
            .with("editMode", false);
        onair.with("progLayerCue", -1)
            .with("transitioning", false)
            .with("deck0Ph", 0.0)
            .with("deck1Ph", 0.0)
            .with("deck0Play", false)
            .with("deck1Play", false)
            .with("deck0L", QVariantList())
            .with("deck1L", QVariantList())
            .with("deck0NextCue", -1)
            .with("deck1NextCue", -1)
            .with("progRev", 0);
        onair.answers.insert(QStringLiteral("airDeck"), 0);
        onair.answers.insert(QStringLiteral("airDeckPlaying"), false);
        cuelist.with("curCue", -1)
            .with("selCue", -1)
            .with("viewTab", QString())
            .with("cueTabs", QVariantList())
            .with("cueRowRev", 0);
        history.with("undoStack", QVariantList()).with("redoStack", QVariantList());
        showctl.with("blackout", false)
            .with("videoMaster", 1.0)
            .with("preBlackoutMaster", 1.0)
            .with("vidLimLo", 0.0)
            .with("vidLimHi", 1.0)
            .with("audLimLo", 0.0)
            .with("audLimHi", 1.0)
            .with("showSpeed", 1.0);
        tcs.with("chase", false).with("tcChase", false).with("showClock", 0.0);
        outputs.with("outRev", 0)
            .with("groupRev", 0)
            .with("screenGroups", QVariantList())
            .with("mapUndoStack", QVariantList())
            .with("mapRedoStack", QVariantList())
            .with("mapTouchAt", 0)
            .with("outMapName", QString())
            .with("outMapPath", QString())
            .with("outOpenScr", QVariantMap())
            .with("nativeCfgDirty", false);
        config.with("launcherOpen", false);
        project.with("docDirty", false)
            .with("syncAutoAgain", false)
            .with("mediaGen", QVariantMap());
        sync.with("peersJson", QStringLiteral("[]"))
            .with("masterOnline", false)
            .with("machineName", QStringLiteral("here"))
            .with("role", 0)
            .with("enabled", false);
        sync.quiet << QStringLiteral("steadyNowMs");
        sync.answer = [this](const QString &fn, const QVariantList &) {
            return fn == QLatin1String("steadyNowMs") ? QVariant(steadyMs) : QVariant();
        };
        transfer.with("livePort", 7701)
            .with("bound", false)
            .with("pinOk", true)
            .with("status", QStringLiteral("idle"))
            .with("busy", false)
            .with("checking", false)
            .with("receiving", false);
        audio.with("master", 1.0);
        pixelOut.with("netInterfaces", QVariantList());

        net.setService(QStringLiteral("NetSync"), &sync);
        net.setService(QStringLiteral("SyncTransfer"), &transfer);
        net.setService(QStringLiteral("OutputPresenter"), &presenter);
        net.setService(QStringLiteral("CompositorEngine"), &compositor);
        net.setService(QStringLiteral("AudioEngine"), &audio);
        net.setService(QStringLiteral("PixelOut"), &pixelOut);
        net.setService(QStringLiteral("Pixelmap"), nullptr);
        net.setService(QStringLiteral("Ui"), nullptr);
        net.useClock(&clock);
        net.setWin(&win);
        net.setCue(&cue);
        net.setProperty("outDisplays", QVariant::fromValue<QObject *>(&displays));
        net.setProperty("outSlices", QVariant::fromValue<QObject *>(&slices));
        net.setProperty("layerCues", QVariant::fromValue<QObject *>(&cueRows));
        net.setProperty("mediaModel", QVariant::fromValue<QObject *>(&media));
        net.setProperty("matrixSrcModel", QVariant::fromValue<QObject *>(&mxSrcs));
        net.setProperty("cuesModel", QVariant::fromValue<QObject *>(&cuePresets));
        net.setProperty("salvoModel", QVariant::fromValue<QObject *>(&salvos));
        net.componentComplete();
    }

    // Makes this machine a member of the show network with a role (without starting anything).
    void role(int r, bool on = true)
    {
        net.setProperty("netRole", r);
        net.setProperty("netEnabled", on);
        sync.setProperty("role", r);
        sync.setProperty("enabled", on);
    }
    void setPeers(const QVariantList &records, bool masterOnline)
    {
        sync.setProperty("peersJson", peers(records));
        sync.setProperty("masterOnline", masterOnline);
        net.peersChanged();
    }
    // Moves the clock (timers fire on the way) and the steady clock with it.
    void advance(double ms)
    {
        steadyMs += ms;
        clock.advance(ms);
    }
    QStringList take()
    {
        QStringList out = journal;
        journal.clear();
        return out;
    }

    double steadyMs = 500000;
};

} // namespace netfakes
