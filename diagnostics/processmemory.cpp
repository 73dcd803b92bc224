#include "diagnostics/processmemory.h"

#include <QFile>
#include <QList>

#include <limits>

std::optional<qint64> residentBytesFromStatus(const QByteArray &status)
{
    static const QByteArray key = "VmRSS:";
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> words = line.mid(key.size()).simplified().split(' ');
        if (words.size() != 2 || words[1] != "kB")
            return std::nullopt;
        bool ok = false;
        const qint64 kb = words[0].toLongLong(&ok);
        if (!ok || kb < 0 || kb > std::numeric_limits<qint64>::max() / 1024)
            return std::nullopt;
        return kb * 1024;
    }
    return std::nullopt;
}

std::optional<qint64> processResidentBytes()
{
    // A /proc file reports size 0, so it is read to its end rather than by its size.
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return residentBytesFromStatus(file.readAll());
}
