#include "qml/windowtools.h"

#include "qml/jsconvert.h"
#include "qml/showpathrules.h"
#include "services/pathtools.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(WindowTools);

namespace {

// A clock jump beyond this (sleep, debugger, clock change) advances by one frame period only.
constexpr double maxClockStepSec = 0.25;

QString two(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QVariantMap WindowTools::objWithout(const QVariantMap &o, const QString &k)
{
    QVariantMap copy = o;
    copy.remove(k);
    return copy;
}

QString WindowTools::mediaBasePath(const QString &p)
{
    static const QRegularExpression suffix(QStringLiteral("^(.+)#g\\d+$"));
    const QRegularExpressionMatch m = suffix.match(p);
    return m.hasMatch() ? m.captured(1) : p;
}

QString WindowTools::clockHms(double seconds)
{
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return two(s / 3600) + QLatin1Char(':') + two((s / 60) % 60) + QLatin1Char(':') + two(s % 60);
}

QString WindowTools::showLogLine(const QString &what, const QString &detail,
                                 double showClock) const
{
    return showLogLineAt(QDateTime::currentDateTime(), what, detail, showClock);
}

QString WindowTools::showLogLineAt(const QDateTime &local, const QString &what,
                                   const QString &detail, double showClock)
{
    QString line = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   QStringLiteral("  ") + what;
    if (!detail.isEmpty())
        line += QStringLiteral("  ") + detail;
    if (showClock > 0)
        line += QStringLiteral("  [SHOW ") + clockHms(showClock) + QLatin1Char(']');
    return line;
}

int WindowTools::nameHue(const QString &s)
{
    quint32 h = 0;
    for (const QChar c : s)
        h = (h * 31u + c.unicode()) & 0x7fffffffu;
    return static_cast<int>(h % 360u);
}

QColor WindowTools::hueColor(const QString &s, double sat, double val)
{
    return QColor::fromHsvF(nameHue(s) / 360.0, std::clamp(sat, 0.0, 1.0),
                            std::clamp(val, 0.0, 1.0), 1.0);
}

int WindowTools::cueSnapCount(const QString &s)
{
    const QJsonDocument doc = QJsonDocument::fromJson(s.toUtf8());
    if (!doc.isArray())
        return 0;
    int n = 0;
    for (const QJsonValue &v : doc.array())
        if (!JsConvert::truthy(v.toObject().value(QStringLiteral("adj"))))
            ++n;
    return n;
}

QString WindowTools::syncRecvLabel(const QVariant &peers)
{
    constexpr int backupRole = 2;
    constexpr int nodeRole = 3;
    QVariant list = peers;
    if (list.metaType() == QMetaType::fromType<QJSValue>())
        list = list.value<QJSValue>().toVariant();
    int backups = 0;
    int nodes = 0;
    for (const QVariant &peer : list.toList()) {
        QVariant entry = peer;
        if (entry.metaType() == QMetaType::fromType<QJSValue>())
            entry = entry.value<QJSValue>().toVariant();
        // A missing role counts as standalone.
        const int role = entry.toMap().value(QStringLiteral("role")).toInt();
        if (role == backupRole)
            ++backups;
        else if (role == nodeRole)
            ++nodes;
    }
    const QString b = backups > 1 ? QString::number(backups) + QStringLiteral(" BACKUPS")
                                  : QStringLiteral("BACKUP");
    const QString n =
        nodes > 1 ? QString::number(nodes) + QStringLiteral(" NODES") : QStringLiteral("NODE");
    if (backups > 0 && nodes > 0)
        return b + QStringLiteral(" + ") + n;
    if (backups > 0)
        return b;
    if (nodes > 0)
        return n;
    return QStringLiteral("SYNC");
}

bool WindowTools::pathInDir(const QString &p, const QString &dir)
{
    const auto tidy = [](QString s) {
        return s.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
    };
    QString folder = tidy(dir);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty())
        return false;
    return tidy(p).startsWith(folder + QLatin1Char('/'));
}

QStringList WindowTools::syncExtraFiles(const QStringList &paths, const QStringList &snaps,
                                        const QString &dir)
{
    QStringList all = paths;
    for (const QString &snap : snaps)
        ShowPathRules::mapSnapPaths(snap, [&all](const QString &p) {
            all << p;
            return p;
        });
    QStringList out;
    QSet<QString> seen;
    for (const QString &p : std::as_const(all)) {
        const QString base = mediaBasePath(localPathOf(p));
        if (base.isEmpty() || base.contains(QLatin1String("://")) ||
            !ShowPathRules::isAbsolute(base) || pathInDir(base, dir))
            continue;
        QString key = base;
        key = key.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << base;
    }
    return out;
}

QStringList WindowTools::hangWatchLines(double nowMs, double lastMs, bool diagLog,
                                       const QString &tab)
{
    // A stall this long is worth a line in every run; shorter gaps only with diagnostics on.
    constexpr double stallMs = 2000;
    constexpr double diagGapMs = 120;
    QStringList lines;
    if (!(lastMs > 0))
        return lines;
    const qint64 gap = static_cast<qint64>(nowMs - lastMs);
    if (gap > stallMs)
        lines << QStringLiteral("[hangwatch] GUI thread stalled %1ms (recovered) tab=%2").arg(gap).arg(tab);
    if (diagLog && gap > diagGapMs)
        lines << QStringLiteral("[stall] GUI gap %1ms tab=%2").arg(gap).arg(tab);
    return lines;
}

ShowClockOutput WindowTools::advanceShowClock(const ShowClockInput &in)
{
    if (in.local)
        return {in.localSeconds, 0};
    if (in.tcChase && in.readerState == 2)
        return {in.extSeconds, 0};
    if (in.tcChase && in.readerState == 0)
        return {in.clock, 0};
    if (!in.tcChase && !in.clockRun)
        return {in.clock, 0};
    double dt = in.wallMarkMs > 0 ? (in.nowMs - in.wallMarkMs) / 1000.0 : in.fpsDt;
    if (dt < 0)
        dt = 0;
    else if (dt > maxClockStepSec)
        dt = in.fpsDt;
    return {in.clock + dt, in.nowMs};
}

QVariantMap WindowTools::showClockStep(const QVariantMap &m)
{
    ShowClockInput in;
    in.local = m.value(QStringLiteral("local")).toBool();
    in.localSeconds = m.value(QStringLiteral("localSeconds")).toDouble();
    in.tcChase = m.value(QStringLiteral("tcChase")).toBool();
    in.readerState = m.value(QStringLiteral("readerState")).toInt();
    in.extSeconds = m.value(QStringLiteral("extSeconds")).toDouble();
    in.clockRun = m.value(QStringLiteral("clockRun")).toBool();
    in.clock = m.value(QStringLiteral("clock")).toDouble();
    in.wallMarkMs = m.value(QStringLiteral("wallMarkMs")).toDouble();
    in.nowMs = m.value(QStringLiteral("nowMs")).toDouble();
    in.fpsDt = m.value(QStringLiteral("fpsDt"), 0.04).toDouble();
    const ShowClockOutput out = advanceShowClock(in);
    return {{QStringLiteral("clock"), out.clock}, {QStringLiteral("wallMarkMs"), out.wallMarkMs}};
}
