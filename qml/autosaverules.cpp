#include "qml/autosaverules.h"

#include <algorithm>
#include <cmath>

namespace
{
const QLatin1String kPrefix("autosave_");
const QLatin1String kSuffix(".zomo");
} // namespace

QString AutoSaveRules::tsStamp(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString AutoSaveRules::stampTime(const QString &stamp)
{
    if (stamp.size() < 13)
        return QStringLiteral("?");
    return stamp.mid(9, 2) + QLatin1Char(':') + stamp.mid(11, 2);
}

qint64 AutoSaveRules::stampMinutes(const QString &stamp)
{
    if (stamp.size() < 15)
        return 0;
    const QDateTime t = QDateTime::fromString(stamp.left(15), QStringLiteral("yyyyMMdd_HHmmss"));
    if (!t.isValid())
        return 0;
    return qint64(std::llround(double(t.toMSecsSinceEpoch()) / 60000.0));
}

QString AutoSaveRules::fileNameFor(const QString &stamp)
{
    return kPrefix + stamp + kSuffix;
}

QString AutoSaveRules::stampOf(const QString &fileName)
{
    if (fileName.size() < 14)
        return QString();
    return fileName.mid(9, fileName.size() - 14);
}

QStringList AutoSaveRules::autosaves(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names) {
        if (n.startsWith(kPrefix) && n.endsWith(kSuffix))
            out << n;
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList AutoSaveRules::toPrune(const QStringList &names, int keep)
{
    const QStringList all = autosaves(names);
    const qsizetype kept = std::max(1, keep);
    if (all.size() <= kept)
        return {};
    return all.mid(0, all.size() - kept);
}

QString AutoSaveRules::agoText(qint64 minutes)
{
    if (minutes < 1)
        return QStringLiteral("less than a minute");
    if (minutes == 1)
        return QStringLiteral("1 minute");
    return QString::number(minutes) + QStringLiteral(" minutes");
}

int AutoSaveRules::intervalMinutes(int autoSaveMin)
{
    return std::max(1, autoSaveMin);
}
