#pragma once

#include "core/qmltypes.h"
#include "qml/steptimer.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class StepClock;

// The show network as the interface runs it (win.net): this machine's role and settings, the
// receiving server's upkeep, the hot key of render nodes, publishing the on-air state, following
// a master, node outputs and previews, the master's push queue and sync status, failover and
// standing in for a lost node, and applying a received show. The services (NetSync,
// SyncTransfer, the compositor, the presenter) and the other logic objects are reached by name,
// so a part that is missing leaves its step out. GUI thread only.
class NetLogic : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cuesModel MEMBER m_cuesModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *matrixSrcModel MEMBER m_matrixSrcModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged)
    Q_PROPERTY(QObject *salvoModel MEMBER m_salvoModel NOTIFY ownersChanged)

    // Roles, settings and start.
    Q_PROPERTY(bool netEnabled MEMBER m_netEnabled NOTIFY netEnabledChanged)
    Q_PROPERTY(int netRole MEMBER m_netRole NOTIFY netRoleChanged)
    Q_PROPERTY(QString netName MEMBER m_netName NOTIFY netNameChanged)
    Q_PROPERTY(QString netBackupFolder MEMBER m_netBackupFolder NOTIFY netBackupFolderChanged)
    Q_PROPERTY(QString netLastReceived MEMBER m_netLastReceived NOTIFY netLastReceivedChanged)
    Q_PROPERTY(QString netIfLight MEMBER m_netIfLight NOTIFY netIfLightChanged)
    Q_PROPERTY(QString netIfSync MEMBER m_netIfSync NOTIFY netIfSyncChanged)
    Q_PROPERTY(int netIfRev MEMBER m_netIfRev NOTIFY netIfRevChanged)
    Q_PROPERTY(bool netUiOnTop MEMBER m_netUiOnTop NOTIFY netUiOnTopChanged)
    Q_PROPERTY(bool uiHotkeyOn READ uiHotkeyOn NOTIFY uiHotkeyOnChanged)
    Q_PROPERTY(int syncBindFails MEMBER m_syncBindFails NOTIFY syncBindFailsChanged)
    Q_PROPERTY(bool netIsMaster READ syncIsMaster NOTIFY netRoleChanged)

    // Publishing.
    Q_PROPERTY(double netGoAtMs MEMBER m_netGoAtMs NOTIFY netGoAtMsChanged)
    Q_PROPERTY(double netGoPos MEMBER m_netGoPos NOTIFY netGoPosChanged)
    Q_PROPERTY(double netGoArmAt MEMBER m_netGoArmAt NOTIFY netGoArmAtChanged)
    Q_PROPERTY(double netSyncStartMs MEMBER m_netSyncStartMs NOTIFY netSyncStartMsChanged)
    Q_PROPERTY(bool gateForceFollowers MEMBER m_gateForceFollowers NOTIFY gateForceFollowersChanged)

    // Following the master.
    Q_PROPERTY(bool netFollow MEMBER m_netFollow NOTIFY netFollowChanged)
    Q_PROPERTY(QString netFollowWhy MEMBER m_netFollowWhy NOTIFY netFollowWhyChanged)
    Q_PROPERTY(bool netFollowGoing MEMBER m_netFollowGoing NOTIFY netFollowGoingChanged)
    Q_PROPERTY(double netFollowArmAt MEMBER m_netFollowArmAt NOTIFY netFollowArmAtChanged)
    Q_PROPERTY(double netLocalAirAt MEMBER m_netLocalAirAt NOTIFY netLocalAirAtChanged)
    Q_PROPERTY(double netAirAt MEMBER m_netAirAt NOTIFY netAirAtChanged)
    Q_PROPERTY(double netTrimAt MEMBER m_netTrimAt NOTIFY netTrimAtChanged)
    Q_PROPERTY(double netLagAirAt MEMBER m_netLagAirAt NOTIFY netLagAirAtChanged)
    Q_PROPERTY(QString netLagHow MEMBER m_netLagHow NOTIFY netLagHowChanged)
    Q_PROPERTY(bool netClockEngaged MEMBER m_netClockEngaged NOTIFY netClockEngagedChanged)
    Q_PROPERTY(QString netClockKey MEMBER m_netClockKey NOTIFY netClockKeyChanged)
    Q_PROPERTY(QString netClockCueLogged MEMBER m_netClockCueLogged NOTIFY netClockCueLoggedChanged)
    Q_PROPERTY(double netClockLogAt MEMBER m_netClockLogAt NOTIFY netClockLogAtChanged)
    Q_PROPERTY(
        QVariantMap netMxMissingSaid MEMBER m_netMxMissingSaid NOTIFY netMxMissingSaidChanged)
    Q_PROPERTY(bool netMediaMissing MEMBER m_netMediaMissing NOTIFY netMediaMissingChanged)
    Q_PROPERTY(int netMissingCount MEMBER m_netMissingCount NOTIFY netMissingCountChanged)

    // Node outputs.
    Q_PROPERTY(QVariantMap netNodeOutWant MEMBER m_netNodeOutWant NOTIFY netNodeOutWantChanged)
    Q_PROPERTY(QString nodeMediaFile READ nodeMediaFile CONSTANT)

    // Push queue and sync status.
    Q_PROPERTY(QVariantMap syncStatus MEMBER m_syncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(int syncStatusRev MEMBER m_syncStatusRev NOTIFY syncStatusRevChanged)
    Q_PROPERTY(QVariantList syncQueue MEMBER m_syncQueue NOTIFY syncQueueChanged)
    Q_PROPERTY(QString syncQueueMode MEMBER m_syncQueueMode NOTIFY syncQueueModeChanged)
    Q_PROPERTY(bool syncActive MEMBER m_syncActive NOTIFY syncActiveChanged)
    Q_PROPERTY(double syncProg MEMBER m_syncProg NOTIFY syncProgChanged)
    Q_PROPERTY(QString syncMsg MEMBER m_syncMsg NOTIFY syncMsgChanged)
    Q_PROPERTY(double syncLastPushAt MEMBER m_syncLastPushAt NOTIFY syncLastPushAtChanged)
    Q_PROPERTY(int syncAgoTick MEMBER m_syncAgoTick NOTIFY syncAgoTickChanged)
    Q_PROPERTY(int syncCheckIdx MEMBER m_syncCheckIdx NOTIFY syncCheckIdxChanged)
    Q_PROPERTY(int syncGen MEMBER m_syncGen NOTIFY syncGenChanged)
    Q_PROPERTY(int syncCheckGen MEMBER m_syncCheckGen NOTIFY syncCheckGenChanged)
    Q_PROPERTY(bool syncAutoPush MEMBER m_syncAutoPush NOTIFY syncAutoPushChanged)
    Q_PROPERTY(QString syncAutoLast MEMBER m_syncAutoLast NOTIFY syncAutoLastChanged)
    Q_PROPERTY(bool syncPendingPush MEMBER m_syncPendingPush NOTIFY syncPendingPushChanged)
    Q_PROPERTY(QString syncPendingMode MEMBER m_syncPendingMode NOTIFY syncPendingModeChanged)
    Q_PROPERTY(StepTimer *syncSoon READ syncSoon CONSTANT)

    // Failover and standing in.
    Q_PROPERTY(bool netAutoFailover MEMBER m_netAutoFailover NOTIFY netAutoFailoverChanged)
    Q_PROPERTY(bool netTookOver MEMBER m_netTookOver NOTIFY netTookOverChanged)
    Q_PROPERTY(bool netMasterBackFlag MEMBER m_netMasterBackFlag NOTIFY netMasterBackFlagChanged)
    Q_PROPERTY(
        bool netPrevMasterOnline MEMBER m_netPrevMasterOnline NOTIFY netPrevMasterOnlineChanged)
    Q_PROPERTY(bool netEverSawMaster MEMBER m_netEverSawMaster NOTIFY netEverSawMasterChanged)
    Q_PROPERTY(bool netNoMasterPrompt MEMBER m_netNoMasterPrompt NOTIFY netNoMasterPromptChanged)
    Q_PROPERTY(bool netDemoteArmed MEMBER m_netDemoteArmed NOTIFY netDemoteArmedChanged)
    Q_PROPERTY(QString netPendingProject MEMBER m_netPendingProject NOTIFY netPendingProjectChanged)
    Q_PROPERTY(QString netNodeTaken MEMBER m_netNodeTaken NOTIFY netNodeTakenChanged)
    Q_PROPERTY(bool netNodeBackFlag MEMBER m_netNodeBackFlag NOTIFY netNodeBackFlagChanged)
    Q_PROPERTY(QString netNodeLostPrompt MEMBER m_netNodeLostPrompt NOTIFY netNodeLostPromptChanged)
    Q_PROPERTY(QStringList netNodesOnline MEMBER m_netNodesOnline NOTIFY netNodesOnlineChanged)

public:
    explicit NetLogic(QObject *parent = nullptr);
    ~NetLogic() override;

    QObject *win() const { return m_win; }
    void setWin(QObject *w);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *c);
    bool uiHotkeyOn() const;
    QString nodeMediaFile() const { return QStringLiteral("node-media.json"); }
    StepTimer *syncSoon() const { return m_syncSoon; }

    // A native service by name; tests hand in stand-ins (or null to leave one out).
    void setService(const QString &name, QObject *service);
    // Timers then run on this clock, and wall times come from it.
    void useClock(StepClock *clock);
    void setWallClock(std::function<double()> wallMs) { m_wallMs = std::move(wallMs); }

    void classBegin() override {}
    void componentComplete() override;

    // Roles, settings and start.
    Q_INVOKABLE void netApplyBackupServer();
    Q_INVOKABLE void netPublishTPort();
    Q_INVOKABLE QString nodeStartProblem(const QVariant &role, const QVariant &pinOk,
                                         const QVariant &folder) const;
    Q_INVOKABLE QString nodeStart(const QVariant &role);
    Q_INVOKABLE bool startupAsReceiverFor(const QVariant &enabled, const QVariant &role,
                                          const QVariant &folder, const QVariant &pinOk) const;
    Q_INVOKABLE bool startupAsReceiver() const;
    Q_INVOKABLE bool netReopenLastReceived();
    Q_INVOKABLE QString netUiHotkeyDecision(const QVariant &role, const QVariant &onTop,
                                            const QVariant &shown) const;
    Q_INVOKABLE bool uiHotkeyWanted(const QVariant &enabled, const QVariant &role) const;
    Q_INVOKABLE void netUiLift(const QVariant &top, const QString &why);
    Q_INVOKABLE void netUiHotkey();
    Q_INVOKABLE void netUiRescue();
    Q_INVOKABLE QVariantList netIfModel(const QVariant &cur) const;
    Q_INVOKABLE int netIfIndexOf(const QVariant &cur) const;
    Q_INVOKABLE QVariantList netPeers() const;
    Q_INVOKABLE QVariant netMasterPeer() const;
    Q_INVOKABLE bool netMirrorOnly() const;

    // Publishing the on-air state.
    Q_INVOKABLE void netPublishState();
    Q_INVOKABLE void netPublishNow();
    Q_INVOKABLE int netAirFlags() const;
    Q_INVOKABLE QString netAirKey() const;
    Q_INVOKABLE double netOnAirPos() const;
    Q_INVOKABLE bool netOnAirPlaying() const;
    Q_INVOKABLE QVariantList netOnAirStamp() const;
    Q_INVOKABLE QVariantList netStampAfterGo(double pos, double atMs, double goPos, double goAtMs,
                                             double speed) const;
    Q_INVOKABLE bool netHasFollowers() const;
    Q_INVOKABLE bool netSyncStartWanted() const;
    Q_INVOKABLE QString netMxState() const;
    Q_INVOKABLE int netShowHash(const QString &s) const;

    // Following the master.
    Q_INVOKABLE void netBackupFollow();
    Q_INVOKABLE void netFollowStep(const QVariant &m);
    Q_INVOKABLE void netFollowState(const QString &why);
    Q_INVOKABLE bool netMasterHasClock(const QVariant &m) const;
    Q_INVOKABLE QVariant netMasterSpeed(const QVariant &m) const;
    Q_INVOKABLE double netMasterPosNow(const QVariant &m, const QVariant &playing) const;
    Q_INVOKABLE void netApplySpeed(const QVariant &m);
    Q_INVOKABLE void netApplyMasters(const QVariant &ms);
    Q_INVOKABLE void netApplyMatrix(const QVariant &mx);
    Q_INVOKABLE void netClockFollowOff();
    Q_INVOKABLE void netLogLag(const QVariant &mc);
    Q_INVOKABLE void netCheckMedia();

    // Node outputs and previews.
    Q_INVOKABLE bool netNodeOutsMayPublish(const QVariant &role, const QVariant &busy) const;
    Q_INVOKABLE QVariantList netNodeOutsFor(const QVariant &displays) const;
    Q_INVOKABLE QVariantList netOutRows() const;
    Q_INVOKABLE QVariant netNodeOutDecision(const QVariant &role, const QVariant &list,
                                            const QVariant &me, const QVariant &displays,
                                            const QVariant &prev) const;
    Q_INVOKABLE void netApplyNodeOuts(const QVariant &m);
    Q_INVOKABLE void netNodeGoLive();
    Q_INVOKABLE void netNodeEnsureOutputs();
    Q_INVOKABLE QVariantList netNodeForeignOpen(const QVariant &rows, const QVariant &me) const;
    Q_INVOKABLE QVariantList dispRowsKeepLive(const QVariant &darr, const QVariant &cur) const;
    Q_INVOKABLE QVariantList netOutRowsLive() const;
    Q_INVOKABLE bool outNodeOwned(const QVariant &i) const;
    Q_INVOKABLE bool nodePreviewWanted() const;
    Q_INVOKABLE void syncWriteNodeMedia();
    Q_INVOKABLE QVariantMap nodeMediaSkipSet() const;

    // Push queue and sync status.
    Q_INVOKABLE void netSyncPushMode(const QString &mode);
    Q_INVOKABLE void syncPushNext();
    Q_INVOKABLE void saveAndSync();
    Q_INVOKABLE void syncStart(const QVariant &doCollect, const QVariant &convertFmt,
                               const QString &mode);
    Q_INVOKABLE void syncAfterCollect();
    Q_INVOKABLE void syncCancelAll();
    Q_INVOKABLE bool syncSaveBeforePush();
    Q_INVOKABLE void syncSkipPrepare(const QVariant &p);
    Q_INVOKABLE void syncCheckTick();
    Q_INVOKABLE bool syncIsMaster() const;
    Q_INVOKABLE QVariantList syncTargets() const;
    Q_INVOKABLE QString syncTargetWord() const;
    Q_INVOKABLE QVariantMap syncAgg() const;
    Q_INVOKABLE QString syncStateText() const;
    Q_INVOKABLE QColor syncStateColor() const;
    Q_INVOKABLE QString syncAgoText() const;
    Q_INVOKABLE QString syncReport() const;
    Q_INVOKABLE QString syncVolumeLines(const QVariant &records) const;
    Q_INVOKABLE QString syncSizeText(const QVariant &mb) const;
    Q_INVOKABLE QString pinMasked(const QString &pretty, const QVariant &reveal) const;
    Q_INVOKABLE void syncForgetState();
    Q_INVOKABLE QString syncShowFile() const;
    // The project logic's automatic push: every receiver, in order, with this mode.
    Q_INVOKABLE void syncQueueAll(const QVariant &targets, const QString &mode);

    // Failover and standing in.
    Q_INVOKABLE void netPromote(const QString &reason);
    Q_INVOKABLE void netDemote();
    Q_INVOKABLE void netDemoteRequest();
    Q_INVOKABLE void netTakeNode(const QString &nm, const QString &reason);
    Q_INVOKABLE void netReleaseNode();
    Q_INVOKABLE void netNodesUpdate(const QVariant &names);
    Q_INVOKABLE bool netNodeHasStandIn(const QString &nm) const;

    // Applying a received show.
    Q_INVOKABLE bool netApplyReceived(const QString &projFile);
    Q_INVOKABLE bool syncApplyInPlace(const QString &projFile);
    Q_INVOKABLE int netReloadFiles(const QVariant &paths);

    // What the services' and the on-air logic's signals run (tests call them directly).
    void peersChanged();
    void peerAirChanged();
    void airCueChanged();
    void airGenChanged();
    void transferProgress(const QString &who, int done, int total, double mbDone, double mbTotal,
                          const QString &file);
    void transferFinished(bool ok, const QString &message);
    void transferChecked(const QString &host, bool ok, int behind, int total, double mb,
                         const QString &message, double mbShow, int waiting);

    // Owners and services as the update in place reaches them.
    QObject *winPart(const char *name) const;
    QObject *cuePart(const char *name) const;
    QObject *service(const QString &name) const;
    QObject *model(const char *name) const;
    double wallNowMs() const;

signals:
    void ownersChanged();
    void netEnabledChanged();
    void netRoleChanged();
    void netNameChanged();
    void netBackupFolderChanged();
    void netLastReceivedChanged();
    void netIfLightChanged();
    void netIfSyncChanged();
    void netIfRevChanged();
    void netUiOnTopChanged();
    void uiHotkeyOnChanged();
    void syncBindFailsChanged();
    void netGoAtMsChanged();
    void netGoPosChanged();
    void netGoArmAtChanged();
    void netSyncStartMsChanged();
    void gateForceFollowersChanged();
    void netFollowChanged();
    void netFollowWhyChanged();
    void netFollowGoingChanged();
    void netFollowArmAtChanged();
    void netLocalAirAtChanged();
    void netAirAtChanged();
    void netTrimAtChanged();
    void netLagAirAtChanged();
    void netLagHowChanged();
    void netClockEngagedChanged();
    void netClockKeyChanged();
    void netClockCueLoggedChanged();
    void netClockLogAtChanged();
    void netMxMissingSaidChanged();
    void netMediaMissingChanged();
    void netMissingCountChanged();
    void netNodeOutWantChanged();
    void syncStatusChanged();
    void syncStatusRevChanged();
    void syncQueueChanged();
    void syncQueueModeChanged();
    void syncActiveChanged();
    void syncProgChanged();
    void syncMsgChanged();
    void syncLastPushAtChanged();
    void syncAgoTickChanged();
    void syncCheckIdxChanged();
    void syncGenChanged();
    void syncCheckGenChanged();
    void syncAutoPushChanged();
    void syncAutoLastChanged();
    void syncPendingPushChanged();
    void syncPendingModeChanged();
    void netAutoFailoverChanged();
    void netTookOverChanged();
    void netMasterBackFlagChanged();
    void netPrevMasterOnlineChanged();
    void netEverSawMasterChanged();
    void netNoMasterPromptChanged();
    void netDemoteArmedChanged();
    void netPendingProjectChanged();
    void netNodeTakenChanged();
    void netNodeBackFlagChanged();
    void netNodeLostPromptChanged();
    void netNodesOnlineChanged();

private:
    friend class ShowInPlaceUpdate;

    Q_SLOT void onPeersChanged() { peersChanged(); }
    Q_SLOT void onPeerAirChanged() { peerAirChanged(); }
    Q_SLOT void onAirCueChanged() { airCueChanged(); }
    Q_SLOT void onAirGenChanged() { airGenChanged(); }
    Q_SLOT void onAirStateChanged();
    Q_SLOT void onTransferState() { netPublishTPort(); }
    Q_SLOT void onTransferProgress(const QString &who, int done, int total, double mbDone,
                                   double mbTotal, const QString &file)
    {
        transferProgress(who, done, total, mbDone, mbTotal, file);
    }
    Q_SLOT void onTransferFinished(bool ok, const QString &message)
    {
        transferFinished(ok, message);
    }
    Q_SLOT void onTransferChecked(const QString &host, bool ok, int behind, int total, double mb,
                                  const QString &message, double mbShow, int waiting)
    {
        transferChecked(host, ok, behind, total, mb, message, mbShow, waiting);
    }
    Q_SLOT void onTransferReceived(const QString &projectFile) { netApplyReceived(projectFile); }
    Q_SLOT void onHotkeyPressed() { netUiHotkey(); }
    Q_SLOT void onWinStateChanged() { updateTimers(); }
    Q_SLOT void onCollectStatus();
    Q_SLOT void updateTimers();

    template <typename T> bool put(T &field, const T &value, void (NetLogic::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        emit(this->*changed)();
        return true;
    }

    void rewireServices();
    void rewireOwners();
    void connectByName(QObject *source, const char *signal, const char *slot,
                       QList<QMetaObject::Connection> &into);
    void watchProperty(QObject *source, const char *property, const char *slot,
                       QList<QMetaObject::Connection> &into);
    QVariant callOn(QObject *obj, const char *fn, const QVariantList &args = {}) const;
    QVariant getOn(const QObject *obj, const char *name) const;
    bool winFlag(const char *name) const;
    QString projectDir() const;
    QString projectName() const;
    void alert(const QString &text) const;
    void saveConfig() const;
    void say(const QString &line) const;
    void warn(const QString &line) const;
    double steadyNowMs() const;
    bool isFollower() const;
    bool followWanted() const;
    bool timecodeChase() const;
    int airDeck() const;
    double deckPh(int deck) const;
    bool deckPlaying(int deck) const;
    bool airHasContent() const;
    QString cueLabel(int i) const;
    QVariantList modelRows(QObject *model) const;
    void setRowField(QObject *model, int i, const QString &role, const QVariant &value);
    bool outIsMine(int i) const;
    void openNative(int i);
    void bumpOutRev();
    void setSyncMsg(const QString &msg);
    void setSyncStatus(const QString &addr, const QVariantMap &record);
    QString targetName(const QVariantMap &target) const;
    void routeMatrix(int sliceRow, const QString &wanted);
    void setDeckPlay(int deck, double pos, bool play, bool seek);
    void hotkeyFollow();
    void previewTick();
    void watchdogTick();
    void noMasterTick();

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_cuesModel;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_matrixSrcModel;
    QPointer<QObject> m_mediaModel;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QPointer<QObject> m_salvoModel;
    QHash<QString, QPointer<QObject>> m_services;
    QList<QMetaObject::Connection> m_serviceLinks;
    QList<QMetaObject::Connection> m_ownerLinks;
    std::function<double()> m_wallMs;
    StepClock *m_clock = nullptr;

    bool m_netEnabled = false;
    int m_netRole = 0;
    QString m_netName;
    QString m_netBackupFolder;
    QString m_netLastReceived;
    QString m_netIfLight;
    QString m_netIfSync;
    int m_netIfRev = 0;
    bool m_netUiOnTop = false;
    bool m_hotkeyOn = false;
    int m_syncBindFails = 0;

    double m_netGoAtMs = 0;
    double m_netGoPos = 0;
    double m_netGoArmAt = 0;
    double m_netSyncStartMs = 120;
    bool m_gateForceFollowers = false;
    bool m_publishQueued = false;
    QString m_airState; // the cue, play states, live deck and blackout last published at once

    bool m_netFollow = true;
    QString m_netFollowWhy;
    bool m_netFollowGoing = false;
    double m_netFollowArmAt = 0;
    double m_netLocalAirAt = 0;
    double m_netAirAt = 0;
    double m_netTrimAt = 0;
    double m_netLagAirAt = 0;
    QString m_netLagHow;
    bool m_netClockEngaged = false;
    QString m_netClockKey;
    QString m_netClockCueLogged;
    double m_netClockLogAt = 0;
    QVariantMap m_netMxMissingSaid;
    bool m_netMediaMissing = false;
    int m_netMissingCount = 0;

    QVariantMap m_netNodeOutWant;

    QVariantMap m_syncStatus;
    int m_syncStatusRev = 0;
    QVariantList m_syncQueue;
    QString m_syncQueueMode = QStringLiteral("quick");
    bool m_syncActive = false;
    double m_syncProg = 0;
    QString m_syncMsg;
    double m_syncLastPushAt = 0;
    int m_syncAgoTick = 0;
    int m_syncCheckIdx = 0;
    int m_syncGen = 0;
    int m_syncCheckGen = 0;
    bool m_syncAutoPush = true;
    QString m_syncAutoLast;
    bool m_syncPendingPush = false;
    QString m_syncPendingMode = QStringLiteral("quick");

    bool m_netAutoFailover = true;
    bool m_netTookOver = false;
    bool m_netMasterBackFlag = false;
    bool m_netPrevMasterOnline = false;
    bool m_netEverSawMaster = false;
    bool m_netNoMasterPrompt = false;
    bool m_netDemoteArmed = false;
    QString m_netPendingProject;
    QString m_netNodeTaken;
    bool m_netNodeBackFlag = false;
    QString m_netNodeLostPrompt;
    QStringList m_netNodesOnline;

    bool m_followRan = false;
    bool m_receiveShown = false;
    bool m_previewRan = false;
    bool m_noMasterWanted = false;

    StepTimer *m_watchdog;
    StepTimer *m_publishTimer;
    StepTimer *m_followTimer;
    StepTimer *m_previewTimer;
    StepTimer *m_checkTimer;
    StepTimer *m_syncSoon;
    StepTimer *m_agoTimer;
    StepTimer *m_noMasterTimer;
    StepTimer *m_demoteTimer;
};
