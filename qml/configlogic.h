#pragma once

#include "core/qmltypes.h"
#include "qml/qmlcall.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class FileIO;
class JsonTree;
class StepClock;
class StepTimer;

// The machine settings file "zomo.config" and the workspace file "workspace.json" of the data
// folder (win.config). The settings mostly belong to other logic objects and services: they are
// collected at each save and handed back at load. A value whose owner is not there is kept as
// it was read and written back unchanged. The object also owns the layout and view settings the
// workspace file carries, the effect-card fold map and two message slots.
class ConfigLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY handedChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY handedChanged)
    Q_PROPERTY(QObject *cueTop MEMBER m_cueTop NOTIFY handedChanged)
    Q_PROPERTY(QObject *cueVSplit MEMBER m_cueVSplit NOTIFY handedChanged)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY handedChanged)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY handedChanged)
    Q_PROPERTY(QObject *outPage MEMBER m_outPage NOTIFY handedChanged)
    Q_PROPERTY(QObject *recentModel MEMBER m_recentModel NOTIFY handedChanged)
    Q_PROPERTY(QObject *showPage MEMBER m_showPage NOTIFY handedChanged)

    Q_PROPERTY(bool launcherOpen MEMBER m_launcherOpen NOTIFY launcherOpenChanged)
    Q_PROPERTY(bool showLauncherOnStartup MEMBER m_showLauncherOnStartup NOTIFY showLauncherOnStartupChanged)
    Q_PROPERTY(QString syncPinSaved MEMBER m_syncPinSaved NOTIFY syncPinSavedChanged)
    Q_PROPERTY(bool configLoaded READ configLoaded NOTIFY configLoadedChanged)
    Q_PROPERTY(bool configWriteWarned MEMBER m_configWriteWarned NOTIFY configWriteWarnedChanged)
    Q_PROPERTY(bool restoreUiOnStartup MEMBER m_restoreUiOnStartup NOTIFY restoreUiOnStartupChanged)
    Q_PROPERTY(bool fpsShowPreview MEMBER m_fpsShowPreview NOTIFY fpsShowPreviewChanged)
    Q_PROPERTY(bool fpsShowOutput MEMBER m_fpsShowOutput NOTIFY fpsShowOutputChanged)
    Q_PROPERTY(bool diagLog MEMBER m_diagLog NOTIFY diagLogChanged)
    Q_PROPERTY(bool outVsync MEMBER m_outVsync NOTIFY outVsyncChanged)
    Q_PROPERTY(QString renderGpuLuid MEMBER m_renderGpuLuid NOTIFY renderGpuLuidChanged)
    Q_PROPERTY(QString renderGpuAtStart MEMBER m_renderGpuAtStart NOTIFY renderGpuLuidChanged)
    Q_PROPERTY(bool renderGpuChanged READ renderGpuChanged NOTIFY renderGpuLuidChanged)
    Q_PROPERTY(QString uiGpuLuid MEMBER m_uiGpuLuid NOTIFY uiGpuLuidChanged)
    Q_PROPERTY(QString uiGpuAtStart MEMBER m_uiGpuAtStart NOTIFY uiGpuLuidChanged)
    Q_PROPERTY(bool uiGpuChanged READ uiGpuChanged NOTIFY uiGpuLuidChanged)
    Q_PROPERTY(int gpuRepRev MEMBER m_gpuRepRev NOTIFY gpuRepRevChanged)
    Q_PROPERTY(QString audioOutId MEMBER m_audioOutId NOTIFY audioOutIdChanged)
    Q_PROPERTY(QString audioInId MEMBER m_audioInId NOTIFY audioInIdChanged)
    Q_PROPERTY(double tlGutter MEMBER m_tlGutter NOTIFY tlGutterChanged)
    Q_PROPERTY(bool ceSliceMap MEMBER m_ceSliceMap NOTIFY ceSliceMapChanged)
    Q_PROPERTY(int ceOffDim MEMBER m_ceOffDim NOTIFY ceOffDimChanged)
    Q_PROPERTY(bool cueFollowAir MEMBER m_cueFollowAir NOTIFY cueFollowAirChanged)
    Q_PROPERTY(double mxTileScale MEMBER m_mxTileScale NOTIFY mxTileScaleChanged)
    Q_PROPERTY(double mxOpH MEMBER m_mxOpH NOTIFY mxOpHChanged)
    Q_PROPERTY(bool mxCompact MEMBER m_mxCompact NOTIFY mxCompactChanged)
    Q_PROPERTY(int opScaleMode MEMBER m_opScaleMode NOTIFY opScaleModeChanged)
    Q_PROPERTY(int opPvFps MEMBER m_opPvFps NOTIFY opPvFpsChanged)
    Q_PROPERTY(double cueRowScale MEMBER m_cueRowScale NOTIFY cueRowScaleChanged)
    Q_PROPERTY(double binRowScale MEMBER m_binRowScale NOTIFY binRowScaleChanged)
    Q_PROPERTY(QVariantMap fxOpenMap MEMBER m_fxOpenMap NOTIFY fxOpenMapChanged)
    Q_PROPERTY(int fxOpenRev MEMBER m_fxOpenRev NOTIFY fxOpenRevChanged)
    Q_PROPERTY(QObject *binFlick READ binFlick NOTIFY binFlickChanged)
    Q_PROPERTY(QVariant wsDefault MEMBER m_wsDefault NOTIFY wsDefaultChanged)
    Q_PROPERTY(int wsRev MEMBER m_wsRev NOTIFY wsRevChanged)
    Q_PROPERTY(QString wsMsg MEMBER m_wsMsg NOTIFY wsMsgChanged)
    Q_PROPERTY(bool wsMsgErr MEMBER m_wsMsgErr NOTIFY wsMsgChanged)
    Q_PROPERTY(QString prjMsg MEMBER m_prjMsg NOTIFY prjMsgChanged)
    Q_PROPERTY(bool prjMsgErr MEMBER m_prjMsgErr NOTIFY prjMsgChanged)
    Q_PROPERTY(QString prjMsgSrc MEMBER m_prjMsgSrc NOTIFY prjMsgChanged)

public:
    explicit ConfigLogic(QObject *parent = nullptr);
    ~ConfigLogic() override;

    bool configLoaded() const { return m_configLoaded; }
    bool renderGpuChanged() const { return m_renderGpuLuid != m_renderGpuAtStart; }
    bool uiGpuChanged() const { return m_uiGpuLuid != m_uiGpuAtStart; }
    QObject *binFlick() const;

    // Where the two files live; the data folder unless set (tests use a folder of their own).
    void setDataDir(const QString &dir) { m_dataDir = dir; }
    // A native service or document singleton by name, in place of the engine's (tests).
    void setService(const QString &name, QObject *service);
    // The message-slot timers then run on the clock (tests).
    void useClock(StepClock *clock);

    Q_INVOKABLE QString configPath() const;
    Q_INVOKABLE QString workspacePath() const;
    Q_INVOKABLE void loadConfig();
    Q_INVOKABLE bool saveConfig();
    Q_INVOKABLE QString syncPinKeep();
    Q_INVOKABLE void setRenderGpu(const QVariant &luid);
    Q_INVOKABLE void setUiGpu(const QVariant &luid);
    Q_INVOKABLE void fpsCountersOff();
    Q_INVOKABLE QString nowStr() const;
    Q_INVOKABLE QVariantMap systemVerdictFor(const QVariant &findings, const QVariant &firstFinding,
                                             const QVariant &vramPct) const;
    Q_INVOKABLE QVariantMap systemVerdict();

    Q_INVOKABLE QVariantMap wsObject(bool withWin);
    Q_INVOKABLE QVariantMap wsSplitsObj();
    Q_INVOKABLE QVariantMap wsOrderObj() const { return {}; }
    Q_INVOKABLE QVariantList splitSizes(QObject *spl);
    Q_INVOKABLE QVariant splitSizesMigrate(const QVariant &sizes, int n) const;
    Q_INVOKABLE void applySplitSizes(QObject *spl, const QVariant &sizes);
    Q_INVOKABLE void applySplitOrder(QObject *spl, const QVariant &order);
    Q_INVOKABLE bool saveWorkspace();
    Q_INVOKABLE bool loadWorkspace();
    Q_INVOKABLE bool saveWorkspaceTo(const QString &path);
    Q_INVOKABLE bool loadWorkspaceFrom(const QString &path);
    Q_INVOKABLE void applyWorkspace(const QVariant &w, bool allowWin = false);
    Q_INVOKABLE void applyWinGeom(bool atStartup = false);
    Q_INVOKABLE void captureDefaultLayout();
    Q_INVOKABLE bool resetWorkspace();

    Q_INVOKABLE double tlGutterClamp(const QVariant &v) const;
    Q_INVOKABLE double offDimClamp(const QVariant &v) const;
    Q_INVOKABLE double sizeClamp(const QVariant &v, double lo, double hi) const;

    Q_INVOKABLE QString fxFoldKey(const QString &kind, int idx, int ei);
    Q_INVOKABLE bool fxFolded(const QString &kind, int idx, int ei);
    Q_INVOKABLE void fxFoldSet(const QString &kind, int idx, const QVariant &eis, bool folded);

    Q_INVOKABLE void wsSay(const QString &t, const QVariant &err = QVariant());
    Q_INVOKABLE void prjSay(const QString &t, const QVariant &err = QVariant(),
                            const QString &src = QString());

    Q_INVOKABLE QString gateSplitMigrate() const;
    Q_INVOKABLE QString gateSplitApply();

signals:
    void handedChanged();
    void launcherOpenChanged();
    void showLauncherOnStartupChanged();
    void syncPinSavedChanged();
    void configLoadedChanged();
    void configWriteWarnedChanged();
    void restoreUiOnStartupChanged();
    void fpsShowPreviewChanged();
    void fpsShowOutputChanged();
    void diagLogChanged();
    void outVsyncChanged();
    void renderGpuLuidChanged();
    void uiGpuLuidChanged();
    void gpuRepRevChanged();
    void audioOutIdChanged();
    void audioInIdChanged();
    void tlGutterChanged();
    void ceSliceMapChanged();
    void ceOffDimChanged();
    void cueFollowAirChanged();
    void mxTileScaleChanged();
    void mxOpHChanged();
    void mxCompactChanged();
    void opScaleModeChanged();
    void opPvFpsChanged();
    void cueRowScaleChanged();
    void binRowScaleChanged();
    void fxOpenMapChanged();
    void fxOpenRevChanged();
    void binFlickChanged();
    void wsDefaultChanged();
    void wsRevChanged();
    void wsMsgChanged();
    void prjMsgChanged();

private:
    QObject *service(const QString &name) const;
    // The object and property an owner path names; null when the owner is not there.
    QObject *ownerOf(const QString &path, QString *property) const;
    bool ownerHas(const QString &path) const;
    QVariant ownerGet(const QString &path) const;
    bool ownerSet(const QString &path, const QVariant &value);
    QmlCall::Outcome callOwner(const QString &path, const QVariantList &args = {});

    std::optional<QJsonValue> applyKey(const QString &name, const QJsonObject &file);
    void applyRecent(const QJsonObject &file);
    std::optional<QJsonValue> currentValue(const QString &name, bool *fromModel);
    QJsonArray recentFromModel(bool *present) const;
    void showWriteAlert();

    JsonTree wsTree(bool withWin);
    JsonTree splitsTree();
    bool writeWorkspace(const QString &path);
    bool readWorkspace(const QString &path);
    QObject *splitView(const QString &member) const;
    static QList<QObject *> splitChildren(QObject *spl);
    static bool horizontal(QObject *spl);
    static QObject *splitAttached(QObject *spl, QObject *child);
    static QVariant preferredSize(QObject *spl, QObject *child);
    static void setPreferredSize(QObject *spl, QObject *child, double size);
    QVariant layerCueField(int row, const QString &field) const;

    void setLoaded();
    void bump(int &counter, void (ConfigLogic::*changed)());

    QPointer<QObject> m_win, m_cue, m_cueTop, m_cueVSplit, m_layerCues, m_layersModel, m_outPage,
        m_recentModel, m_showPage;

    bool m_launcherOpen = false;
    bool m_showLauncherOnStartup = true;
    QString m_syncPinSaved;
    bool m_configLoaded = false;
    bool m_configWriteWarned = false;
    bool m_restoreUiOnStartup = true;
    bool m_fpsShowPreview = true;
    bool m_fpsShowOutput = true;
    bool m_diagLog = false;
    bool m_outVsync = true;
    QString m_renderGpuLuid, m_renderGpuAtStart, m_uiGpuLuid, m_uiGpuAtStart;
    int m_gpuRepRev = 0;
    QString m_audioOutId, m_audioInId;
    double m_tlGutter = 300;
    bool m_ceSliceMap = true;
    int m_ceOffDim = 0;
    bool m_cueFollowAir = true;
    double m_mxTileScale = 1.0;
    double m_mxOpH = 180;
    bool m_mxCompact = false;
    int m_opScaleMode = 0;
    int m_opPvFps = 0;
    double m_cueRowScale = 1.0;
    double m_binRowScale = 1.0;
    QVariantMap m_fxOpenMap;
    int m_fxOpenRev = 0;
    QVariant m_wsDefault;
    int m_wsRev = 0;
    QString m_wsMsg;
    bool m_wsMsgErr = false;
    QString m_prjMsg;
    bool m_prjMsgErr = false;
    QString m_prjMsgSrc;

    QString m_dataDir;
    FileIO *m_fileIo;
    StepTimer *m_wsMsgClear;
    StepTimer *m_prjMsgClear;
    QHash<QString, QPointer<QObject>> m_services;
    // The settings file as last read: values whose owners are not there go back unchanged.
    QJsonObject m_held;
    // The dock arrangement of the last workspace read, kept while no dock host answers.
    QJsonValue m_heldDock;
};
