#pragma once

#include "ai/aiagent.h"
#include "ai/mcpserver.h"
#include "qml/ailogic.h"
#include "qml/qmlcall.h"
#include "qml/timecodelist.h"
#include "services/rowmodel.h"
#include "tests/ai/fakemessagesapi.h"
#include "tests/ai/faketimersource.h"
#include "tests/qml/fakelogic.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Small stand-ins for the logic objects and services the assistant's logic works through. Each
// records what it was asked to do in a shared journal and keeps just enough state for the tools'
// answers to be checked.
namespace aifakes
{

inline void ensureApp()
{
    qmlTestApplication();
    // The tests' sockets talk to loopback only: no system proxy lookup.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// Turns the event loop until `done` holds; false when `timeoutMs` passed first. A bound on a wait
// for events, never a measured delay.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class Journal
{
public:
    QStringList lines;
    void note(const QString &line) { lines.append(line); }
    bool has(const QString &line) const { return lines.contains(line); }
};

class Project : public QObject
{
    Q_OBJECT
public:
    explicit Project(Journal &j) : m_j(j) {}
    QString serialized = QStringLiteral(R"({"ver":65,"layerCues":[{"name":"A"}]})");
    QString stamp = QStringLiteral("20250101_120000");
    bool saveOk = true;
    bool openOk = true;
    Q_INVOKABLE QString serializeProject(bool = false) { return serialized; }
    Q_INVOKABLE QString tsStamp() const { return stamp; }
    Q_INVOKABLE bool saveProjectToDir(bool = false)
    {
        m_j.note(QStringLiteral("saveProjectToDir"));
        return saveOk;
    }
    Q_INVOKABLE QString loadProject(const QString &text)
    {
        m_j.note(QStringLiteral("loadProject ") + text);
        return {};
    }
    Q_INVOKABLE bool openProjectFile(const QString &path, const QString &via)
    {
        m_j.note(QStringLiteral("openProjectFile %1 %2").arg(path, via));
        return openOk;
    }
    Q_INVOKABLE void showEdited() { m_j.note(QStringLiteral("showEdited")); }

private:
    Journal &m_j;
};

class Config : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool diagLog MEMBER diagLog)
public:
    explicit Config(Journal &j) : m_j(j) {}
    bool diagLog = false;
    Q_INVOKABLE bool saveConfig()
    {
        m_j.note(QStringLiteral("saveConfig"));
        return true;
    }

private:
    Journal &m_j;
};

class Fmt : public QObject
{
    Q_OBJECT
public:
    explicit Fmt(RowModel &cues) : m_cues(cues) {}
    Q_INVOKABLE int cueNumOf(int i) const { return i >= 0 && i < m_cues.count() ? i + 1 : 0; }
    Q_INVOKABLE QString tcHMSF(double sec) const { return QStringLiteral("tc(%1)").arg(sec); }

private:
    RowModel &m_cues;
};

class Imports : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QVariantList tcImportParse(const QString &text) const
    {
        return timecodeEntriesToVariant(::tcImportParse(text, 25));
    }
    Q_INVOKABLE QVariantList tcImportMatch(const QVariant &entries, const QVariant &cueNames) const
    {
        QStringList names, cues;
        for (const QVariant &e : entries.toList())
            names.append(e.toMap().value(QStringLiteral("name")).toString());
        for (const QVariant &c : cueNames.toList())
            cues.append(c.toString());
        return timecodeMatchesToVariant(::tcImportMatch(names, cues));
    }
};

class ShowCtl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool blackout MEMBER blackout)
public:
    explicit ShowCtl(Journal &j) : m_j(j) {}
    bool blackout = false;
    Q_INVOKABLE void toggleBlackout()
    {
        blackout = !blackout;
        m_j.note(QStringLiteral("toggleBlackout"));
    }

private:
    Journal &m_j;
};

class Tcs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int tcStopMode MEMBER tcStopMode)
public:
    explicit Tcs(Journal &j) : m_j(j) {}
    int mode = 0;
    int tcStopMode = 1;
    Q_INVOKABLE int tcMode() const { return mode; }
    Q_INVOKABLE void tcSetMode(const QVariant &m)
    {
        mode = m.toInt();
        m_j.note(QStringLiteral("tcSetMode %1").arg(mode));
    }

private:
    Journal &m_j;
};

class Clipboard : public QObject
{
    Q_OBJECT
public:
    QHash<QString, int> usage;
    Q_INVOKABLE int isfUsage(const QString &type) const { return usage.value(type); }
    Q_INVOKABLE QString isfTypeOf(const QString &name) const
    {
        return QStringLiteral("isf:") + name;
    }
};

// The bin's import of one file: a new row unless the path is in the bin already.
class Bin : public QObject
{
    Q_OBJECT
public:
    explicit Bin(RowModel &media) : m_media(media) {}
    Q_INVOKABLE bool binAddPath(const QString &path)
    {
        for (int i = 0; i < m_media.count(); ++i)
            if (QmlCall::row(&m_media, i).value("path") == path)
                return false;
        m_media.append({{"n", path.section('/', -1)}, {"path", path}});
        return true;
    }

private:
    RowModel &m_media;
};

class FxLib : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int isfRev MEMBER isfRev)
public:
    int isfRev = 0;
};

class Win : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString projectDir MEMBER projectDir)
    Q_PROPERTY(QString projectName MEMBER projectName)
    Q_PROPERTY(int compW MEMBER compW)
    Q_PROPERTY(int compH MEMBER compH)
    Q_PROPERTY(double projectFps MEMBER projectFps)
    Q_PROPERTY(bool showLocked MEMBER showLocked)
    Q_PROPERTY(bool snapshotOn MEMBER snapshotOn)
    Q_PROPERTY(int currentTab MEMBER currentTab)
    Q_PROPERTY(QObject *project MEMBER project)
    Q_PROPERTY(QObject *config MEMBER config)
    Q_PROPERTY(QObject *fmt MEMBER fmt)
    Q_PROPERTY(QObject *imports MEMBER imports)
    Q_PROPERTY(QObject *showctl MEMBER showctl)
    Q_PROPERTY(QObject *tcs MEMBER tcs)
    Q_PROPERTY(QObject *clipboard MEMBER clipboard)
    Q_PROPERTY(QObject *fxlib MEMBER fxlib)
    Q_PROPERTY(QObject *midi MEMBER midi)
    Q_PROPERTY(QObject *bin MEMBER bin)
    Q_PROPERTY(QObject *matrix MEMBER matrix)
public:
    QString projectDir;
    QString projectName = QStringLiteral("Gala");
    int compW = 1920;
    int compH = 1080;
    double projectFps = 25;
    bool showLocked = false;
    bool snapshotOn = true;
    int currentTab = 0;
    QObject *project = nullptr;
    QObject *config = nullptr;
    QObject *fmt = nullptr;
    QObject *imports = nullptr;
    QObject *showctl = nullptr;
    QObject *tcs = nullptr;
    QObject *clipboard = nullptr;
    QObject *fxlib = nullptr;
    QObject *midi = nullptr;
    QObject *bin = nullptr;
    QObject *matrix = nullptr;
    Q_INVOKABLE void setCompSize(const QVariant &w, const QVariant &h)
    {
        compW = w.toInt();
        compH = h.toInt();
    }
    Q_INVOKABLE void setProjectFps(const QVariant &f) { projectFps = f.toDouble(); }
};

// The cue list's operations on the saved cue rows, reduced to what the tools observe.
class CueList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int curCue MEMBER curCue)
    Q_PROPERTY(QVariantList cueTabs MEMBER cueTabs)
public:
    CueList(Journal &j, RowModel &cues, RowModel &media) : m_j(j), m_cues(cues), m_media(media) {}
    int curCue = -1;
    QVariantList cueTabs{QVariantMap{{"tid", "t1"}, {"name", "Main"}},
                         QVariantMap{{"tid", "t2"}, {"name", "Encore"}}};
    QString viewTid = QStringLiteral("t1");

    Q_INVOKABLE int cueTabCount() const { return int(cueTabs.size()); }
    Q_INVOKABLE QVariant cueTabIdAt(int ti) const { return cueTabs.value(ti).toMap().value("tid"); }
    Q_INVOKABLE int cueTabIndexOf(const QVariant &tid) const
    {
        for (int i = 0; i < cueTabs.size(); ++i)
            if (cueTabs[i].toMap().value("tid") == tid)
                return i;
        return -1;
    }
    Q_INVOKABLE QString cueViewTid() const { return viewTid; }
    Q_INVOKABLE int cueTabNumOf(int i) const
    {
        const int t = cueTabIndexOf(row(i).value("tab"));
        return t < 0 ? 1 : t + 1;
    }
    Q_INVOKABLE QString cueAddr(int i) const
    {
        return QStringLiteral("%1-%2").arg(cueTabNumOf(i)).arg(i + 1, 2, 10, QLatin1Char('0'));
    }
    Q_INVOKABLE int appendEmptyCue(const QString &nm)
    {
        m_j.note(QStringLiteral("appendEmptyCue ") + nm);
        m_cues.append({{"name", nm}, {"nl", 1}, {"tab", viewTid}});
        return m_cues.count() - 1;
    }
    Q_INVOKABLE void setCueDur(int i, double v)
    {
        m_j.note(QStringLiteral("setCueDur %1 %2").arg(i).arg(v));
        m_cues.setProperty(i, "dur", std::max(0.1, v));
    }
    Q_INVOKABLE void cueFromAll(const QVariant &list, bool noAsk)
    {
        QStringList names;
        for (const QVariant &v : list.toList())
            if (v.toInt() >= 0 && v.toInt() < m_media.count() &&
                !mediaRow(v.toInt()).value("isBin").toBool())
                names.append(mediaRow(v.toInt()).value("n").toString());
        m_j.note(QStringLiteral("cueFromAll %1 %2").arg(names.join(',')).arg(noAsk));
        if (!names.isEmpty())
            m_cues.append({{"name", names.first()}, {"nl", int(names.size())}});
    }
    Q_INVOKABLE double fillCueFromMedia(int qi, const QVariant &list, bool adjust, bool noAsk)
    {
        double longest = -1;
        int n = 0;
        for (const QVariant &v : list.toList()) {
            const QVariantMap m = mediaRow(v.toInt());
            if (m.value("isBin").toBool())
                continue;
            longest = std::max(longest, m.value("dur").toDouble());
            ++n;
        }
        m_j.note(QStringLiteral("fillCueFromMedia %1 %2 %3").arg(qi).arg(adjust).arg(noAsk));
        if (n == 0)
            return -1;
        m_cues.setProperty(qi, "nl", n);
        if (adjust && longest > 0.5)
            m_cues.setProperty(qi, "dur", longest);
        return longest;
    }
    Q_INVOKABLE void removeLayerCue(int i)
    {
        m_j.note(QStringLiteral("removeLayerCue %1").arg(i));
        m_cues.remove(i);
    }
    Q_INVOKABLE void duplicateLayerCue(int i)
    {
        m_j.note(QStringLiteral("duplicateLayerCue %1").arg(i));
        m_cues.insert(i + 1, row(i));
    }
    Q_INVOKABLE void moveLayerCueTo(int from, int to)
    {
        m_j.note(QStringLiteral("moveLayerCueTo %1 %2").arg(from).arg(to));
        if (from != to)
            m_cues.move(from, to);
    }
    Q_INVOKABLE void syncLiveOnEnd(int i) { m_j.note(QStringLiteral("syncLiveOnEnd %1").arg(i)); }

private:
    QVariantMap row(int i) const;
    QVariantMap mediaRow(int i) const;
    Journal &m_j;
    RowModel &m_cues;
    RowModel &m_media;
};

class OnAir : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progLayerCue MEMBER progLayerCue)
public:
    explicit OnAir(Journal &j) : m_j(j) {}
    int progLayerCue = -1;
    bool chaseOwns = false;
    Q_INVOKABLE void goManual(int i)
    {
        m_j.note(QStringLiteral("goManual %1").arg(i));
        if (!chaseOwns)
            progLayerCue = i;
    }

private:
    Journal &m_j;
};

class Tline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int selectedLayer MEMBER selectedLayer)
public:
    int selectedLayer = 0;
};

class Cue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool editMode MEMBER editMode)
    Q_PROPERTY(bool hasLiveAir MEMBER hasLiveAir)
    Q_PROPERTY(bool airMuted MEMBER airMuted)
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *tline MEMBER tline)
public:
    bool editMode = true;
    bool hasLiveAir = false;
    bool airMuted = false;
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *tline = nullptr;
};

// The compositor's snapshot, answering from a map the test fills.
class Engine : public QObject
{
    Q_OBJECT
public:
    QVariantMap answer{{"ok", true},
                       {"w", 64},
                       {"h", 36},
                       {"bytes", 5},
                       {"dataUri", "data:image/jpeg;base64,AAAA"}};
    QString lastCall;
    Q_INVOKABLE QVariantMap snapshotOutput(int index, int maxW, bool jpeg, int quality)
    {
        lastCall = QStringLiteral("%1 %2 %3 %4").arg(index).arg(maxW).arg(jpeg).arg(quality);
        return answer;
    }
};

class PixelOut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sending READ sending WRITE setSending)
    Q_PROPERTY(QString protocol MEMBER protocol)
    Q_PROPERTY(QString target MEMBER target)
    Q_PROPERTY(bool sync MEMBER sync)
    Q_PROPERTY(int sacnSyncUniverse MEMBER sacnSyncUniverse)
    Q_PROPERTY(QString sacnSyncGroup MEMBER sacnSyncGroup)
    Q_PROPERTY(int sacnPriority MEMBER sacnPriority)
    Q_PROPERTY(int outputDelayMs MEMBER outputDelayMs)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(int transmittingOut MEMBER transmittingOut)
public:
    explicit PixelOut(Journal &j) : m_j(j) {}
    bool m_sending = false;
    QString protocol = QStringLiteral("artnet");
    QString target = QStringLiteral("255.255.255.255");
    bool sync = false;
    int sacnSyncUniverse = 0;
    QString sacnSyncGroup;
    int sacnPriority = 100;
    int outputDelayMs = 0;
    QString status = QStringLiteral("idle");
    int transmittingOut = -1;
    bool sending() const { return m_sending; }
    void setSending(bool on)
    {
        m_j.note(QStringLiteral("sending %1 via %2").arg(on).arg(protocol));
        m_sending = on;
    }

private:
    Journal &m_j;
};

// The whole neighbourhood of one AiLogic, the real client and server included.
class Rig
{
public:
    Rig()
    {
        layerCues.setSchema({{"name", ""},
                             {"dur", 30.0},
                             {"timecode", 0.0},
                             {"transition", 0},
                             {"transDur", 1.0},
                             {"wipeSoft", 8.0},
                             {"onEnd", 1},
                             {"nextCue", -1},
                             {"nl", 0},
                             {"tab", ""}});
        media.setSchema({{"n", ""}, {"path", ""}, {"dur", 0.0}, {"isBin", false}});
        outDisplays.setSchema({{"name", ""}, {"w", 1920}, {"h", 1080}, {"open", false}});
        outSlices.setSchema({{"name", ""}, {"disp", 0}});
        recent.setSchema({{"name", ""}, {"path", ""}, {"cues", 0}, {"outs", 0}});
        win.project = &project;
        win.config = &config;
        win.fmt = &fmt;
        win.imports = &imports;
        win.showctl = &showctl;
        win.tcs = &tcs;
        win.clipboard = &clipboard;
        win.fxlib = &fxlib;
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cue.tline = &tline;
        ai.setProperty("win", QVariant::fromValue<QObject *>(&win));
        ai.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        ai.setProperty("layerCues", QVariant::fromValue<QObject *>(&layerCues));
        ai.setProperty("layersModel", QVariant::fromValue<QObject *>(&layers));
        ai.setProperty("mediaModel", QVariant::fromValue<QObject *>(&media));
        ai.setProperty("outDisplays", QVariant::fromValue<QObject *>(&outDisplays));
        ai.setProperty("outSlices", QVariant::fromValue<QObject *>(&outSlices));
        ai.setProperty("recentModel", QVariant::fromValue<QObject *>(&recent));
        agent.setApiBase(QUrl(api.base()));
        agent.setApiKey(QStringLiteral("sk-test"));
        ai.setAiApiKey(QStringLiteral("sk-test"));
        ai.setService(QStringLiteral("AiAgent"), &agent);
        ai.setService(QStringLiteral("McpServer"), &server);
        ai.setService(QStringLiteral("CompositorEngine"), &engine);
        ai.setService(QStringLiteral("PixelOut"), &pixelOut);
    }

    void addCues(const QStringList &names)
    {
        for (const QString &n : names)
            layerCues.append({{"name", n}, {"nl", 1}, {"tab", "t1"}});
    }
    void addMedia(const QString &name, double dur, bool folder = false)
    {
        media.append({{"n", name}, {"path", "/media/" + name}, {"dur", dur}, {"isBin", folder}});
    }
    QJsonObject exec(const QString &tool, const QString &args = QStringLiteral("{}"),
                     const QString &via = {})
    {
        return QJsonDocument::fromJson(ai.aiExecTool(tool, args, via).toUtf8()).object();
    }
    QVariantMap cueRow(int i) { return QmlCall::row(&layerCues, i); }
    QString cueName(int i) { return cueRow(i).value("name").toString(); }

    // The application object comes before every socket and timer below.
    struct AppFirst {
        AppFirst() { ensureApp(); }
    } appFirst;
    Journal journal;
    Project project{journal};
    Config config{journal};
    RowModel layerCues, layers, media, outDisplays, outSlices, recent;
    Fmt fmt{layerCues};
    Imports imports;
    ShowCtl showctl{journal};
    Tcs tcs{journal};
    Clipboard clipboard;
    FxLib fxlib;
    Win win;
    CueList cuelist{journal, layerCues, media};
    OnAir onair{journal};
    Tline tline;
    Cue cue;
    Engine engine;
    PixelOut pixelOut{journal};
    FakeTimerSource clock;
    FakeMessagesApi api;
    AiAgent agent{&clock, nullptr};
    McpServer server{&clock, nullptr};
    AiLogic ai;
};

inline QVariantMap CueList::row(int i) const
{
    return QmlCall::row(&m_cues, i);
}

inline QVariantMap CueList::mediaRow(int i) const
{
    return QmlCall::row(&m_media, i);
}

} // namespace aifakes
