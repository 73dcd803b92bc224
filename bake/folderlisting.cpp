#include "bake/folderlisting.h"

#include "bake/folderlistingsuffixes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace
{

struct SequenceGroup {
    QString prefix;
    QString extension;
    int digits = 0;
    QList<qint64> numbers;
};

QString jsonText(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString toLocalPath(const QString &text)
{
    if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return text;
    const QUrl url(text, QUrl::TolerantMode);
    const QString local = url.toLocalFile();
    return local.isEmpty() ? text : local;
}

QString dropUrlToPath(const QString &text)
{
    return toLocalPath(text);
}

QString listFolderWithSequences(const QStringList &items, int cap)
{
    QStringList queue;
    QHash<QString, QStringList> filesByFolder;
    QSet<QString> cutFolders;
    for (const QString &item : items) {
        const QFileInfo info(toLocalPath(item));
        if (info.isDir())
            queue.append(info.absoluteFilePath());
        else if (info.isFile())
            filesByFolder[info.absolutePath()].append(info.absoluteFilePath());
    }

    int seen = 0;
    while (seen < cap && !queue.isEmpty()) {
        const QString folder = queue.takeFirst();
        QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
        while (it.hasNext() && seen < cap) {
            const QFileInfo entry(it.next());
            if (entry.isDir()) {
                queue.append(entry.absoluteFilePath());
            } else {
                filesByFolder[entry.absolutePath()].append(entry.absoluteFilePath());
                ++seen;
            }
        }
        if (it.hasNext())
            cutFolders.insert(folder);
    }
    const bool cutShort = !cutFolders.isEmpty() || !queue.isEmpty();

    static const QRegularExpression numbered(QStringLiteral("^(.*?)(\\d+)$"));
    QStringList entries;
    for (auto folder = filesByFolder.cbegin(); folder != filesByFolder.cend(); ++folder) {
        QHash<QString, SequenceGroup> groups;
        for (const QString &path : folder.value()) {
            const QFileInfo file(path);
            const QString ext = file.suffix().toLower();
            if (listVideoExtensions.contains(ext)) {
                entries << QStringLiteral("{\"type\":\"file\",\"path\":") +
                               jsonText(file.absoluteFilePath()) + QLatin1Char('}');
                continue;
            }
            if (!listImageExtensions.contains(ext))
                continue;
            const QRegularExpressionMatch match = numbered.match(file.completeBaseName());
            if (!match.hasMatch())
                continue;
            const QString prefix = match.captured(1);
            const QString digits = match.captured(2);
            SequenceGroup &group = groups[prefix + QLatin1Char('|') +
                                          QString::number(digits.size()) + QLatin1Char('|') + ext];
            group.prefix = prefix;
            group.extension = ext;
            group.digits = int(digits.size());
            group.numbers.append(digits.toLongLong());
        }
        if (cutFolders.contains(folder.key()))
            continue;
        for (SequenceGroup &group : groups) {
            if (group.numbers.size() < 2)
                continue;
            std::sort(group.numbers.begin(), group.numbers.end());
            if (group.numbers.last() - group.numbers.first() + 1 != group.numbers.size())
                continue;
            const QString dir = folder.key();
            const QString pattern = dir + QLatin1Char('/') + group.prefix + QStringLiteral("%0") +
                                    QString::number(group.digits) + QStringLiteral("d.") +
                                    group.extension;
            const QString name = group.prefix + QString(group.digits, QLatin1Char('#')) +
                                 QLatin1Char('.') + group.extension;
            // Joined piece by piece: the pattern's "%0Nd" must not meet QString::arg.
            entries << QStringLiteral("{\"type\":\"seq\",\"path\":") + jsonText(pattern) +
                           QStringLiteral(",\"name\":") + jsonText(name) +
                           QStringLiteral(",\"start\":") + QString::number(group.numbers.first()) +
                           QStringLiteral(",\"count\":") + QString::number(group.numbers.size()) +
                           QStringLiteral(",\"dir\":") + jsonText(dir) + QLatin1Char('}');
        }
    }
    if (cutShort)
        entries << QStringLiteral("{\"type\":\"truncated\",\"limit\":%1}").arg(cap);
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}
