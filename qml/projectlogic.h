#pragma once

#include "core/qmltypes.h"
#include "qml/dirtyparts.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJSValue>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The show on disk: the show file and its folder, what counts as an unsaved change, opening,
// saving and creating shows, the recent list, the timed copies in the show's "backups" folder
// with the session marker and the offer to recover after a crash, and the questions about
// unsaved editor work and multi-file drops. Each part of the show document is built and read
// back by the logic object that owns it, reached by name; a part whose owner is not there is
// kept as the opened show held it and written back in its place. GUI thread only.
class ProjectLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    // The new-show dialog's values; the window's folder and file dialogs fill them too.
    Q_PROPERTY(bool newDlgOpen MEMBER m_newDlgOpen NOTIFY newDlgChanged)
    Q_PROPERTY(QString newDlgName MEMBER m_newDlgName NOTIFY newDlgChanged)
    Q_PROPERTY(QString newDlgLoc MEMBER m_newDlgLoc NOTIFY newDlgChanged)
    Q_PROPERTY(int newDlgFps MEMBER m_newDlgFps NOTIFY newDlgChanged)
    Q_PROPERTY(int newDlgW MEMBER m_newDlgW NOTIFY newDlgChanged)
    Q_PROPERTY(int newDlgH MEMBER m_newDlgH NOTIFY newDlgChanged)
    Q_PROPERTY(bool newDlgToAi MEMBER m_newDlgToAi NOTIFY newDlgChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cuesModel MEMBER m_cuesModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged)
    Q_PROPERTY(QObject *matrixSrcModel MEMBER m_matrixSrcModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *salvoModel MEMBER m_salvoModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *recentModel MEMBER m_recentModel NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outputsLogic MEMBER m_outputsLogic NOTIFY ownersChanged)
    Q_PROPERTY(QObject *matrixLogic MEMBER m_matrixLogic NOTIFY ownersChanged)
    Q_PROPERTY(QObject *ledoscLogic MEMBER m_ledoscLogic NOTIFY ownersChanged)
    Q_PROPERTY(QObject *tcsLogic MEMBER m_tcsLogic NOTIFY ownersChanged)
    Q_PROPERTY(QObject *loadOpenTimer MEMBER m_loadOpenTimer NOTIFY ownersChanged)
    Q_PROPERTY(QObject *loadSettleTimer MEMBER m_loadSettleTimer NOTIFY ownersChanged)
    Q_PROPERTY(QObject *saveDialog MEMBER m_saveDialog NOTIFY ownersChanged)

    // Unsaved changes.
    Q_PROPERTY(bool docDirty READ docDirty WRITE setDocDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QString dirtyWhat READ dirtyWhat WRITE setDirtyWhat NOTIFY dirtyChanged)
    Q_PROPERTY(QVariant savedParts READ savedParts NOTIFY savedPartsChanged)
    Q_PROPERTY(int dirtyChecks READ dirtyChecks NOTIFY dirtyChecksChanged)
    Q_PROPERTY(int docQuiet READ docQuiet NOTIFY docQuietChanged)
    Q_PROPERTY(QVariantMap docFp READ docFp NOTIFY docFpChanged)
    Q_PROPERTY(int routeTxRev READ routeTxRev WRITE setRouteTxRev NOTIFY routeTxRevChanged)
    Q_PROPERTY(bool docCostWarned MEMBER m_docCostWarned NOTIFY docCostWarnedChanged)
    Q_PROPERTY(QVariantMap mediaGen READ mediaGen WRITE setMediaGen NOTIFY mediaGenChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY dirtyChanged)
    Q_PROPERTY(QColor saveColor READ saveColor NOTIFY dirtyChanged)
    Q_PROPERTY(QString saveTip READ saveTip NOTIFY dirtyChanged)
    Q_PROPERTY(QString loadLastError MEMBER m_loadLastError NOTIFY loadLastErrorChanged)
    Q_PROPERTY(bool syncAutoAgain MEMBER m_syncAutoAgain NOTIFY syncAutoAgainChanged)

    // Timed copies and recovery.
    Q_PROPERTY(bool autoSaveOn READ autoSaveOn WRITE setAutoSaveOn NOTIFY autoSaveChanged)
    Q_PROPERTY(int autoSaveMin READ autoSaveMin WRITE setAutoSaveMin NOTIFY autoSaveChanged)
    Q_PROPERTY(int autoSaveKeep READ autoSaveKeep WRITE setAutoSaveKeep NOTIFY autoSaveChanged)
    Q_PROPERTY(QString lastAutoSave MEMBER m_lastAutoSave NOTIFY lastAutoSaveChanged)
    Q_PROPERTY(bool recoverAskOpen MEMBER m_recoverAskOpen NOTIFY recoverChanged)
    Q_PROPERTY(QString recoverFile MEMBER m_recoverFile NOTIFY recoverChanged)
    Q_PROPERTY(QString recoverWhen MEMBER m_recoverWhen NOTIFY recoverChanged)
    Q_PROPERTY(QString recoverAgo MEMBER m_recoverAgo NOTIFY recoverChanged)

    // Questions.
    Q_PROPERTY(bool tlAskOpen MEMBER m_tlAskOpen NOTIFY tlAskChanged)
    Q_PROPERTY(QString tlAskThen READ tlAskThen WRITE setTlAskThen NOTIFY tlAskChanged)
    Q_PROPERTY(QJSValue tlAskRun READ tlAskRun NOTIFY tlAskChanged)
    Q_PROPERTY(bool mdropOpen MEMBER m_mdropOpen NOTIFY mdropChanged)
    Q_PROPERTY(QStringList mdropPaths MEMBER m_mdropPaths NOTIFY mdropChanged)
    Q_PROPERTY(QStringList mdropNames MEMBER m_mdropNames NOTIFY mdropChanged)
    Q_PROPERTY(double mdropX MEMBER m_mdropX NOTIFY mdropChanged)
    Q_PROPERTY(double mdropY MEMBER m_mdropY NOTIFY mdropChanged)
    Q_PROPERTY(double mdropColY MEMBER m_mdropColY NOTIFY mdropChanged)

public:
    explicit ProjectLogic(QObject *parent = nullptr);
    ~ProjectLogic() override;

    bool docDirty() const { return m_docDirty; }
    void setDocDirty(bool dirty);
    QString dirtyWhat() const { return m_dirtyWhat; }
    void setDirtyWhat(const QString &what);
    QVariant savedParts() const;
    int dirtyChecks() const { return m_dirtyChecks; }
    int docQuiet() const { return m_docQuiet; }
    QVariantMap docFp() const { return m_docFp; }
    int routeTxRev() const { return m_routeTxRev; }
    void setRouteTxRev(int rev);
    QVariantMap mediaGen() const { return m_mediaGen; }
    void setMediaGen(const QVariantMap &gen);
    QString saveLabel() const;
    QColor saveColor() const;
    QString saveTip() const;
    bool autoSaveOn() const { return m_autoSaveOn; }
    void setAutoSaveOn(bool on);
    int autoSaveMin() const { return m_autoSaveMin; }
    void setAutoSaveMin(int minutes);
    int autoSaveKeep() const { return m_autoSaveKeep; }
    QJSValue tlAskRun() const { return m_tlAskRun; }
    QString tlAskThen() const { return m_tlAskThen; }
    // A reason set from outside (the quit path arms "quit" this way) comes without a follow-up.
    void setTlAskThen(const QString &reason);
    void setAutoSaveKeep(int keep);

    // Show document.
    Q_INVOKABLE QVariantMap projectObject(bool withUi = true, bool withEditor = false);
    Q_INVOKABLE QString serializeProject(bool withEditor = false);
    Q_INVOKABLE QVariantMap projectPixOut();
    Q_INVOKABLE QVariantMap sliceDocForm(const QVariantMap &s);
    Q_INVOKABLE QVariantList mediaGenForSave() const;
    Q_INVOKABLE QVariantMap mediaGenFromSaved(const QVariant &a) const;
    Q_INVOKABLE QStringList netGenBumped(const QVariant &saved) const;
    Q_INVOKABLE int rotFlipMigrate(const QJSValue &p);
    Q_INVOKABLE QVariantMap presetMigrate(const QVariantMap &o) const;
    Q_INVOKABLE QString gatePresetMigrate(const QString &json) const;

    // Unsaved changes.
    Q_INVOKABLE QVariant docParts();
    Q_INVOKABLE void markSaved();
    Q_INVOKABLE void recomputeDirty();
    Q_INVOKABLE void showEdited();
    Q_INVOKABLE void docTouch();
    Q_INVOKABLE void docTouchIf(const QString &key, const QString &fp);
    Q_INVOKABLE QVariant docQuietly(const QJSValue &fn);
    Q_INVOKABLE QString docFpCues() const;
    Q_INVOKABLE QString docFpMedia() const;
    Q_INVOKABLE QString docFpMatrix() const;
    Q_INVOKABLE int cueDiffCount(const QStringList &a, const QStringList &b) const;

    // Opening, saving, creating.
    Q_INVOKABLE QString loadProject(const QString &text);
    Q_INVOKABLE bool openProjectFile(const QString &f, const QString &via = QString());
    Q_INVOKABLE void openRecent(int i);
    Q_INVOKABLE void newProject(double fps = 0, int w = 0, int h = 0);
    Q_INVOKABLE void openNewProjectDialog();
    Q_INVOKABLE bool newProjectAt(const QString &parentDir, const QString &name, double fps = 0,
                                  int w = 0, int h = 0);
    Q_INVOKABLE void createProjectTree(const QString &dir);
    Q_INVOKABLE void ensureGlobalDirs();
    Q_INVOKABLE QString presetDirFor(const QString &sub) const;
    Q_INVOKABLE bool saveProjectToDir(bool quiet = false);
    Q_INVOKABLE bool saveProjectAs(const QString &fileUrl);
    Q_INVOKABLE bool saveAll(bool noAsk = false);
    Q_INVOKABLE bool commitEditorToCue();
    Q_INVOKABLE bool syncAutoPushAfterSave();
    Q_INVOKABLE void addRecent(const QString &name, const QString &path);
    Q_INVOKABLE QString recentThumbSrc() const;
    Q_INVOKABLE QString mediaStateJson() const;
    Q_INVOKABLE void restoreMediaState(const QVariant &o);

    // Timed copies, session marker, recovery.
    Q_INVOKABLE QString doAutoSave();
    Q_INVOKABLE bool autoSaveTimerRunning() const { return m_autoSaveTimer.isActive(); }
    Q_INVOKABLE QString tsStamp() const;
    Q_INVOKABLE QString stampTime(const QString &s) const;
    Q_INVOKABLE double stampMinutes(const QString &s) const;
    Q_INVOKABLE QString sessionMarkerPath(const QString &dir = QString()) const;
    Q_INVOKABLE void sessionMarkerWrite(const QString &dir, const QString &lastSaveStamp);
    Q_INVOKABLE void sessionMarkerClear(const QString &dir = QString());
    Q_INVOKABLE bool checkUncleanExit(const QString &dir);
    Q_INVOKABLE void recoverAccept();
    Q_INVOKABLE void recoverDecline();
    Q_INVOKABLE void purgeLegacyRecovery();
    Q_INVOKABLE void purgeLegacyRecoverySnap(const QString &dir);

    // Unsaved editor work and multi-file drops.
    Q_INVOKABLE void tlAskArm(const QString &label, const QJSValue &run = QJSValue());
    Q_INVOKABLE bool tlAskCueEdit() const;
    Q_INVOKABLE void tlAskSaveAsCue();
    Q_INVOKABLE void tlAskSkip();
    Q_INVOKABLE void tlAskCancel();
    Q_INVOKABLE void tlAskFinish();
    Q_INVOKABLE void mdropAsk(const QStringList &paths, const QStringList &names, double px,
                              double py, double colY);
    Q_INVOKABLE void mdropRun(const QString &mode);
    Q_INVOKABLE void mdropCancel();

    // Native callers arm the question with a function of their own.
    void tlAskArmNative(const QString &label, std::function<void()> run);

    // Test seams: the wall clock, a native service by name, where the per-user data lives,
    // and the pending comparison run at once.
    void setClockForTest(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setServiceForTest(const QString &name, QObject *service) { m_services[name] = service; }
    void setUserDataDir(const QString &dir) { m_userDataDir = dir; }
    bool docTouchPending() const { return m_touchTimer.isActive(); }
    void runDocQuietlyForTest(const std::function<void()> &fn) { runDocQuietly(fn); }
    void runDocTouchNow();
    int autoSaveIntervalMs() const { return m_autoSaveTimer.interval(); }
    // The document as the show file holds it, in write order.
    QString serializeDocument(const QJsonObject &doc) const;

signals:
    void newDlgChanged();
    void ownersChanged();
    void dirtyChanged();
    void savedPartsChanged();
    void dirtyChecksChanged();
    void docQuietChanged();
    void docFpChanged();
    void routeTxRevChanged();
    void docCostWarnedChanged();
    void mediaGenChanged();
    void loadLastErrorChanged();
    void syncAutoAgainChanged();
    void autoSaveChanged();
    void lastAutoSaveChanged();
    void recoverChanged();
    void tlAskChanged();
    void mdropChanged();

private slots:
    void updateAutoSaveTimer();
    // Sources that signal often without a saved change pass their own saved content first.
    void touchPixOut();
    void touchIo();
    void touchRemote();

private:
    bool m_newDlgOpen = false;
    QString m_newDlgName = QStringLiteral("Untitled Show");
    QString m_newDlgLoc;
    int m_newDlgFps = 25;
    int m_newDlgW = 1920;
    int m_newDlgH = 1080;
    bool m_newDlgToAi = false;
    QDateTime now() const;
    QObject *service(const QString &name) const;
    QObject *owner(QObject *holder, const char *name) const;
    QObject *cuelist() const { return owner(m_cue, "cuelist"); }
    QObject *onair() const { return owner(m_cue, "onair"); }
    QObject *outputs() const;
    QObject *matrix() const;
    QString projectDir() const;
    QString projectName() const;
    QString projectFile() const;
    QString userDataDir() const;
    void alert(const QString &text) const;
    void setWin(const char *name, const QVariant &value) const;
    QVariant winValue(const char *name) const;
    bool mirrorOnly() const;

    QString toRel(const QString &p) const;
    QString toAbs(const QString &p) const;
    // partRows: the cue rows are handed out there, in their saved form without thumbnails,
    // instead of joining the document (the unsaved-change check compares them as values).
    QJsonObject buildDocument(bool withUi, bool withEditor, QList<QVariant> *partRows = nullptr);
    DirtyParts currentParts();
    QString readFile(const QString &path) const;
    bool writeFile(const QString &path, const QString &text) const;
    void applyDocument(const QJsonObject &doc);
    QString loadDocument(const QJsonObject &doc, qsizetype length);
    void resetAir();
    void takeProjectId(const QJsonObject &doc);
    QString newProjectId() const;
    void logLine(const QString &line) const;
    void finishLoad();

    void setDirtyState(bool dirty, const QString &what);
    void setRecoverOpen(bool open);
    void watchOwners();
    void runDocQuietly(const std::function<void()> &fn);

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_cuesModel;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_mediaModel;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QPointer<QObject> m_matrixSrcModel;
    QPointer<QObject> m_salvoModel;
    QPointer<QObject> m_recentModel;
    QPointer<QObject> m_outputsLogic;
    QPointer<QObject> m_matrixLogic;
    QPointer<QObject> m_ledoscLogic;
    QPointer<QObject> m_tcsLogic;
    QPointer<QObject> m_loadOpenTimer;
    QPointer<QObject> m_loadSettleTimer;
    QPointer<QObject> m_saveDialog;

    bool m_docDirty = false;
    QString m_dirtyWhat;
    std::optional<DirtyParts> m_savedParts;
    int m_dirtyChecks = 0;
    int m_docQuiet = 0;
    QVariantMap m_docFp;
    int m_routeTxRev = 0;
    bool m_docCostWarned = false;
    QVariantMap m_mediaGen;
    QString m_loadLastError;
    bool m_syncAutoAgain = false;

    bool m_autoSaveOn = true;
    int m_autoSaveMin = 3;
    int m_autoSaveKeep = 5;
    QString m_lastAutoSave;
    bool m_recoverAskOpen = false;
    QString m_recoverFile;
    QString m_recoverWhen;
    QString m_recoverAgo;

    bool m_tlAskOpen = false;
    QString m_tlAskThen;
    QJSValue m_tlAskRun;
    std::function<void()> m_tlAskNative;
    bool m_mdropOpen = false;
    QStringList m_mdropPaths;
    QStringList m_mdropNames;
    double m_mdropX = 0;
    double m_mdropY = 0;
    double m_mdropColY = 0;

    // The opened show as read: keys whose owner is not there are written back from here.
    QJsonObject m_kept;
    QTimer m_touchTimer;
    QTimer m_autoSaveTimer;
    QList<QMetaObject::Connection> m_watch;
    std::function<QDateTime()> m_clock;
    QHash<QString, QPointer<QObject>> m_services;
    QString m_userDataDir;
};
