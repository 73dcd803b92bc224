#include "bake/splitfolders.h"

#include "bake/splitplanner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

QString freeSplitFolder(const QString &parent, const QString &base)
{
    const QString name = cleanPieceName(base);
    const QDir folder(parent);
    QString candidate = folder.filePath(name);
    for (int n = 2; n <= 9999 && QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(QStringLiteral("%1_%2").arg(name).arg(n));
    return candidate;
}

int purgeSplitVersion(const QString &dir, const QStringList &stillUsed)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        return 0;
    static const QRegularExpression splitName(QStringLiteral("_split(_\\d+)?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    if (!splitName.match(QFileInfo(clean).fileName()).hasMatch())
        return 0;
    QSet<QString> keep;
    for (const QString &path : stillUsed) {
        if (!path.isEmpty())
            keep.insert(QFileInfo(path).absoluteFilePath().toLower());
    }
    QDir folder(clean);
    int removed = 0;
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString suffix = file.suffix().toLower();
        if ((suffix == QLatin1String("mov") || suffix == QLatin1String("wav")) &&
            !keep.contains(file.absoluteFilePath().toLower()) &&
            QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    if (folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
            .isEmpty())
        folder.rmdir(clean);
    return removed;
}
