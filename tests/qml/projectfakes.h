#pragma once

#include "services/rowmodel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Neighbours of the project logic in its tests: the window's state, its settings logic, the
// cue list logic and the timeline, each with only what the show file reads and writes.

class ProjectFakeConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool launcherOpen MEMBER launcherOpen NOTIFY launcherOpenChanged)

public:
    bool launcherOpen = false;
    int saves = 0;
    QVariantMap ws{{QStringLiteral("tab"), 2}};
    QVariantMap applied;

    Q_INVOKABLE bool saveConfig()
    {
        ++saves;
        return true;
    }
    Q_INVOKABLE QVariantMap wsObject(bool) const { return ws; }
    Q_INVOKABLE void applyWorkspace(const QVariantMap &w, bool) { applied = w; }
    Q_INVOKABLE QString nowStr() const { return QStringLiteral("17.12.2026  09:00"); }

signals:
    void launcherOpenChanged();
};

class ProjectFakeCueList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int curCue MEMBER curCue NOTIFY curCueChanged)
    Q_PROPERTY(bool cueDirty MEMBER cueDirty NOTIFY cueDirtyChanged)
    Q_PROPERTY(bool tlOrphanWork MEMBER tlOrphanWork NOTIFY tlOrphanWorkChanged)
    Q_PROPERTY(QVariantList cueTabs MEMBER cueTabs NOTIFY cueTabsChanged)
    Q_PROPERTY(QString viewTab MEMBER viewTab NOTIFY viewTabChanged)

public:
    RowModel *rows = nullptr;
    int curCue = -1;
    bool cueDirty = false;
    bool tlOrphanWork = false;
    QVariantList cueTabs{QVariantMap{{QStringLiteral("tid"), QString()},
                                     {QStringLiteral("name"), QString()},
                                     {QStringLiteral("tc"), false}}};
    QString viewTab;
    QString editorSnap = QStringLiteral("[]");
    int updates = 0;
    int appended = 0;
    int newCues = 0;
    bool throwOnRead = false;

    Q_INVOKABLE QVariantMap cueRowToSaved(const QVariantMap &row) const { return row; }
    Q_INVOKABLE QVariantMap cueRowFromSaved(const QVariantMap &saved, int i) const
    {
        QVariantMap row = saved;
        if (row.value(QStringLiteral("name")).toString().isEmpty())
            row.insert(QStringLiteral("name"), QStringLiteral("CUE ") + QString::number(i + 1));
        return row;
    }
    Q_INVOKABLE QString snapshotLayersSaved() const { return editorSnap; }
    Q_INVOKABLE void updateLayerCue(int i)
    {
        ++updates;
        rows->setProperty(i, QStringLiteral("snap"), editorSnap);
        cueDirty = false;
    }
    Q_INVOKABLE void saveLayerCue()
    {
        ++appended;
        rows->append({{QStringLiteral("name"), QStringLiteral("NEW")},
                      {QStringLiteral("snap"), editorSnap}});
        tlOrphanWork = false;
    }
    Q_INVOKABLE void newCue() { ++newCues; }
    Q_INVOKABLE void cueEnsureIds() {}
    Q_INVOKABLE void cueEnsureTabs() {}
    Q_INVOKABLE QString cueDirtyDetail() const
    {
        return QStringLiteral("cue snap differs at char 3");
    }

signals:
    void curCueChanged();
    void cueDirtyChanged();
    void tlOrphanWorkChanged();
    void cueTabsChanged();
    void viewTabChanged();
};

class ProjectFakeTimeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList tlMarkers MEMBER tlMarkers NOTIFY tlMarkersChanged)

public:
    QVariantList tlMarkers;
    QVariantList lastDrop;
    Q_INVOKABLE void dropMediaMany(double px, double py, double colY, const QStringList &paths,
                                   const QStringList &names, const QString &mode)
    {
        lastDrop = {px, py, colY, paths, names, mode};
    }

signals:
    void tlMarkersChanged();
};

class ProjectFakeDialog : public QObject
{
    Q_OBJECT

public:
    int opens = 0;
    Q_INVOKABLE void open() { ++opens; }
};

class ProjectFakeCue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist CONSTANT)
    Q_PROPERTY(QObject *tline MEMBER tline CONSTANT)
    Q_PROPERTY(bool editMode MEMBER editMode NOTIFY editModeChanged)
    Q_PROPERTY(bool airMuted MEMBER airMuted NOTIFY airMutedChanged)

public:
    QObject *cuelist = nullptr;
    QObject *tline = nullptr;
    bool editMode = true;
    bool airMuted = false;

signals:
    void editModeChanged();
    void airMutedChanged();
};

class ProjectFakeWin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString projectDir MEMBER projectDir NOTIFY projectDirChanged)
    Q_PROPERTY(QString projectName MEMBER projectName NOTIFY projectNameChanged)
    Q_PROPERTY(QString projectId MEMBER projectId NOTIFY projectIdChanged)
    Q_PROPERTY(bool loading MEMBER loading NOTIFY loadingChanged)
    Q_PROPERTY(bool showLocked MEMBER showLocked NOTIFY showLockedChanged)
    Q_PROPERTY(int compW MEMBER compW NOTIFY compWChanged)
    Q_PROPERTY(int compH MEMBER compH NOTIFY compHChanged)
    Q_PROPERTY(double projectFps MEMBER projectFps NOTIFY projectFpsChanged)
    Q_PROPERTY(int actionScope MEMBER actionScope NOTIFY actionScopeChanged)
    Q_PROPERTY(double actionPreroll MEMBER actionPreroll NOTIFY actionPrerollChanged)
    Q_PROPERTY(bool actionKeepPast MEMBER actionKeepPast NOTIFY actionKeepPastChanged)
    Q_PROPERTY(bool audioXfMix MEMBER audioXfMix NOTIFY audioXfMixChanged)
    Q_PROPERTY(QVariantList dmxCueSlots MEMBER dmxCueSlots NOTIFY dmxCueSlotsChanged)
    Q_PROPERTY(QVariantMap projIdByPath MEMBER projIdByPath NOTIFY projIdByPathChanged)
    Q_PROPERTY(double progPosX MEMBER progPosX NOTIFY progChanged)
    Q_PROPERTY(double progPosY MEMBER progPosY NOTIFY progChanged)
    Q_PROPERTY(double progScaleX MEMBER progScaleX NOTIFY progChanged)
    Q_PROPERTY(double progScaleY MEMBER progScaleY NOTIFY progChanged)
    Q_PROPERTY(double progOpacity MEMBER progOpacity NOTIFY progChanged)
    Q_PROPERTY(int progCue MEMBER progCue NOTIFY progChanged)
    Q_PROPERTY(int loadCount MEMBER loadCount NOTIFY loadCountChanged)
    Q_PROPERTY(QVariant loadPendingOpen MEMBER loadPendingOpen NOTIFY loadCountChanged)
    Q_PROPERTY(int cueSel MEMBER cueSel NOTIFY cueSelChanged)
    Q_PROPERTY(int currentTab MEMBER currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QObject *config MEMBER config CONSTANT)

public:
    QString projectDir;
    QString projectName = QStringLiteral("Untitled Show");
    QString projectId = QStringLiteral("Pfixed1");
    bool loading = false;
    bool showLocked = false;
    int compW = 1920;
    int compH = 1080;
    double projectFps = 25;
    int actionScope = 1;
    double actionPreroll = 30;
    bool actionKeepPast = false;
    bool audioXfMix = true;
    QVariantList dmxCueSlots;
    QVariantMap projIdByPath;
    double progPosX = 960, progPosY = 540, progScaleX = 100, progScaleY = 100, progOpacity = 100;
    int progCue = -1;
    int loadCount = 0;
    QVariant loadPendingOpen;
    int cueSel = 0;
    int currentTab = 0;
    QObject *config = nullptr;
    QStringList alerts;

    Q_INVOKABLE void alertShow(const QString &text) { alerts << text; }

signals:
    void projectDirChanged();
    void projectNameChanged();
    void projectIdChanged();
    void loadingChanged();
    void showLockedChanged();
    void compWChanged();
    void compHChanged();
    void projectFpsChanged();
    void actionScopeChanged();
    void actionPrerollChanged();
    void actionKeepPastChanged();
    void audioXfMixChanged();
    void dmxCueSlotsChanged();
    void projIdByPathChanged();
    void progChanged();
    void loadCountChanged();
    void cueSelChanged();
    void currentTabChanged();
};

class ProjectFakeOutputs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList screenGroups MEMBER screenGroups NOTIFY screenGroupsChanged)
    Q_PROPERTY(QString outMapPath MEMBER outMapPath NOTIFY outMapPathChanged)
    Q_PROPERTY(QString outMapName MEMBER outMapName NOTIFY outMapNameChanged)
    Q_PROPERTY(QStringList routeTxFields MEMBER routeTxFields CONSTANT)
    Q_PROPERTY(int outRev MEMBER outRev NOTIFY outRevChanged)

public:
    RowModel *displays = nullptr;
    QVariantList screenGroups;
    QString outMapPath;
    QString outMapName;
    QStringList routeTxFields{QStringLiteral("rtX")};
    int outRev = 0;
    int added = 0;

    Q_INVOKABLE QVariantMap dispToSaved(const QVariantMap &d) const
    {
        QVariantMap o = d;
        o.remove(QStringLiteral("open"));
        return o;
    }
    Q_INVOKABLE QVariantMap dispFromSaved(const QVariantMap &d) const
    {
        QVariantMap o = d;
        o.insert(QStringLiteral("open"), false);
        return o;
    }
    Q_INVOKABLE QVariantMap sliceToSaved(const QVariantMap &s) const { return s; }
    Q_INVOKABLE QVariantMap sliceFromSaved(const QVariantMap &s) const { return s; }
    Q_INVOKABLE void sliceIdsUnique() {}
    Q_INVOKABLE QVariantList screenGroupsFromSaved(const QVariant &groups) const
    {
        QVariantList out;
        for (const QVariant &g : groups.toList()) {
            if (g.toMap().value(QStringLiteral("members")).toList().size() >= 2)
                out << g;
        }
        return out;
    }
    Q_INVOKABLE void addDisplay()
    {
        ++added;
        displays->append({{QStringLiteral("name"), QStringLiteral("OUT 1")}});
    }

signals:
    void screenGroupsChanged();
    void outMapPathChanged();
    void outMapNameChanged();
    void outRevChanged();
};

class ProjectFakeShowCtl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double vidLimLo MEMBER vidLimLo NOTIFY vidLimLoChanged)
    Q_PROPERTY(double vidLimHi MEMBER vidLimHi NOTIFY vidLimLoChanged)
    Q_PROPERTY(double audLimLo MEMBER audLimLo NOTIFY vidLimLoChanged)
    Q_PROPERTY(double audLimHi MEMBER audLimHi NOTIFY vidLimLoChanged)

public:
    double vidLimLo = 0, vidLimHi = 1, audLimLo = 0, audLimHi = 1;
    QVariantMap io{{QStringLiteral("tc"), false}, {QStringLiteral("msc"), true}};
    QVariantMap appliedIo;
    int limitsApplied = 0;
    bool throwOnIo = false;

    Q_INVOKABLE QVariantMap ioStateObject() const { return io; }
    Q_INVOKABLE void applyIoFromProject(const QVariantMap &p)
    {
        appliedIo = p.value(QStringLiteral("io")).toMap();
    }
    Q_INVOKABLE void applyMasterLimFromProject(const QVariantMap &p)
    {
        ++limitsApplied;
        const QVariantList v =
            p.value(QStringLiteral("masterLim")).toMap().value(QStringLiteral("v")).toList();
        vidLimLo = v.value(0, 0).toDouble();
        vidLimHi = v.value(1, 1).toDouble();
    }

signals:
    void vidLimLoChanged();
};

// A native service that reports state changes often, saved or not.
class ProjectFakeService : public QObject
{
    Q_OBJECT

signals:
    void stateChanged();
    void changed();
};

// The network logic's delayed-check timer: counts its restarts.
class ProjectFakeSoon : public QObject
{
    Q_OBJECT
public:
    int restarts = 0;
    Q_INVOKABLE void restart() { ++restarts; }
};

class ProjectFakeNet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *syncSoon READ soonTimer CONSTANT)
    Q_PROPERTY(bool syncAutoPush MEMBER syncAutoPush NOTIFY changed)
    Q_PROPERTY(bool netIsMaster MEMBER netIsMaster NOTIFY changed)
    Q_PROPERTY(QVariantList syncTargets MEMBER syncTargets NOTIFY changed)
    Q_PROPERTY(bool syncActive MEMBER syncActive NOTIFY changed)
    Q_PROPERTY(QString syncAutoLast MEMBER syncAutoLast NOTIFY changed)

public:
    bool syncAutoPush = true;
    bool netIsMaster = true;
    QVariantList syncTargets{QVariantMap{{QStringLiteral("host"), QStringLiteral("127.0.0.2")}}};
    bool syncActive = false;
    QString syncAutoLast;
    int pushes = 0;
    ProjectFakeSoon soon;
    QString queuedMode;
    QObject *soonTimer() { return &soon; }

    Q_INVOKABLE void syncQueueAll(const QVariantList &, const QString &mode) { queuedMode = mode; }
    Q_INVOKABLE void syncPushNext() { ++pushes; }

signals:
    void changed();
};
