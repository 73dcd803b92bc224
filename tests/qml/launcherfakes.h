#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

// Stand-ins for the neighbours the import and export logic reach by name.

class LauncherFakeFmt : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QString tcHMSF(double sec) const
    {
        const long long f = (long long)std::floor(sec * 25 + 1e-6);
        const long long s = f / 25;
        return QStringLiteral("%1:%2:%3:%4")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'))
            .arg(f % 25, 2, 10, QLatin1Char('0'));
    }
    Q_INVOKABLE QString cueNumPad(int i) const
    {
        return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
};

// An overlay shown and hidden through its visible property.
class LauncherFakeOverlay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible MEMBER visible)
public:
    bool visible = false;
};

class LauncherFakeRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE void showEdited() { calls << QStringLiteral("showEdited"); }
    Q_INVOKABLE void prjSay(const QString &t, bool err, const QString &src)
    {
        calls << QStringLiteral("prjSay(%1,%2,%3)").arg(t).arg(err).arg(src);
    }
    Q_INVOKABLE void open() { calls << QStringLiteral("open"); }
};

class LauncherFakeTline : public QObject
{
    Q_OBJECT
public:
    QList<QPair<int, QVariantMap>> added;
    Q_INVOKABLE int mkAddInCue(int ci, const QVariantMap &o)
    {
        for (const auto &a : added)
            if (a.first == ci && std::abs(a.second.value("t").toDouble() - o.value("t").toDouble()) < 0.001)
                return -1;
        added.append({ci, o});
        return int(added.size()) - 1;
    }
};

class LauncherFakeCuelist : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int curCue MEMBER curCue)
    Q_PROPERTY(QVariantList cueTabs MEMBER cueTabs)
public:
    int curCue = -1;
    QVariantList cueTabs;
    QList<int> tabOfRow;
    Q_INVOKABLE int cueTabNumOf(int i) const
    {
        return i >= 0 && i < tabOfRow.size() ? tabOfRow.at(i) : 1;
    }
};

class LauncherFakeOnair : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progLayerCue MEMBER progLayerCue)
public:
    int progLayerCue = -1;
};

class LauncherFakeCue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *tline MEMBER tline)
public:
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *tline = nullptr;
};

class LauncherFakeWin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double projectFps MEMBER projectFps)
    Q_PROPERTY(QString projectName MEMBER projectName)
    Q_PROPERTY(QString projectDir MEMBER projectDir)
    Q_PROPERTY(int compW MEMBER compW)
    Q_PROPERTY(int compH MEMBER compH)
    Q_PROPERTY(QObject *fmt MEMBER fmt)
    Q_PROPERTY(QObject *project MEMBER project)
    Q_PROPERTY(QObject *config MEMBER config)
public:
    double projectFps = 25;
    QString projectName = QStringLiteral("Show");
    QString projectDir;
    int compW = 1920;
    int compH = 1080;
    QObject *fmt = nullptr;
    QObject *project = nullptr;
    QObject *config = nullptr;
    QStringList alerts;
    Q_INVOKABLE void alertShow(const QString &t) { alerts << t; }
    Q_INVOKABLE QString toAbs(const QString &p) const
    {
        return p.startsWith(u'/') || projectDir.isEmpty() ? p : projectDir + u'/' + p;
    }
};
