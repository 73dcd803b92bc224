#include "services/pathtools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUrl>

QString localPathOf(const QString &text)
{
    if (!text.startsWith(QLatin1String("file:")))
        return text;
    const QString local = QUrl(text, QUrl::TolerantMode).toLocalFile();
    // "file:///F:/show" names a drive path: read as "F:/show", like a drive path written out.
    if (local.size() > 3 && local.at(0) == QLatin1Char('/') && local.at(2) == QLatin1Char(':') &&
        local.at(1).isLetter() && local.at(1).unicode() < 128 &&
        (local.at(3) == QLatin1Char('/') || local.at(3) == QLatin1Char('\\')))
        return local.mid(1);
    return local;
}

QString cleanLocalPath(const QString &text)
{
    QString path = localPathOf(text);
    if (path.isEmpty())
        return path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(path);
}

QString relativeUnder(const QString &path, const QString &dir)
{
    if (path.isEmpty() || dir.isEmpty())
        return QString();
    // Cleaning folds "//", so a source URL (ndi://...) is recognised before it.
    if (localPathOf(path).contains(QLatin1String("://")))
        return QString();
    const QString cleanPath = cleanLocalPath(path);
    const QString cleanDir = cleanLocalPath(dir);
    if (cleanPath.contains(QLatin1String("://")) || cleanDir.isEmpty())
        return QString();
    if (cleanPath.size() <= cleanDir.size() + 1)
        return QString();
    const QString prefix =
        cleanDir.endsWith(QLatin1Char('/')) ? cleanDir : cleanDir + QLatin1Char('/');
    if (!cleanPath.startsWith(prefix, Qt::CaseInsensitive))
        return QString();
    // Cleaning keeps the ".." steps it cannot take ("../../x" under ".."): such a rest climbs
    // out of the folder.
    const QString rest = cleanPath.mid(prefix.size());
    if (rest == QLatin1String("..") || rest.startsWith(QLatin1String("../")))
        return QString();
    return rest;
}

QString syncExtRelPath(const QString &absPath)
{
    const QString clean = cleanLocalPath(absPath);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : clean.left(slash);
    const QString name = clean.mid(slash + 1);
    const QByteArray digest =
        QCryptographicHash::hash(folder.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("ext/") + QString::fromLatin1(digest.left(8)) + QLatin1Char('/') + name;
}
