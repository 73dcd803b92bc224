#include "services/pendingreplacements.h"

#include "media/reloadgeneration.h"
#include "services/atomicfile.h"
#include "services/sharelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace
{

QMutex pendingMutex;
QSet<QString> &pendingSet()
{
    static QSet<QString> set;
    return set;
}

// Different spellings of one path compare equal. Linux file names are case-sensitive, so the
// case is kept: two names that differ only in case are two files here.
QString normalised(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
}

QString parkedFileOf(const QString &path)
{
    return path + QLatin1String(parkedSuffix);
}

} // namespace

void setPendingReplacement(const QString &path, bool on)
{
    const QString key = normalised(path);
    QMutexLocker lock(&pendingMutex);
    if (on)
        pendingSet().insert(key);
    else
        pendingSet().remove(key);
}

bool isPendingReplacement(const QString &path)
{
    const QString key = normalised(path);
    QMutexLocker lock(&pendingMutex);
    return pendingSet().contains(key);
}

QString pendingReplacementFor(const QString &path)
{
    if (!isPendingReplacement(path))
        return QString();
    const QString parked = parkedFileOf(path);
    return QFileInfo::exists(parked) ? parked : QString();
}

QByteArray resolvePendingMedia(const QByteArray &utf8Path)
{
    const QString path = stripReloadGeneration(QString::fromUtf8(utf8Path));
    {
        QMutexLocker lock(&pendingMutex);
        if (pendingSet().isEmpty())
            return path.toUtf8();
    }
    const QString parked = pendingReplacementFor(path);
    return (parked.isEmpty() ? path : parked).toUtf8();
}

Placement placeReceivedFile(const QString &tempPath, const QString &target, QString *message,
                            FolderSync folderSync)
{
    const QString parked = parkedFileOf(target);
    if (moveFileReplace(tempPath, target, folderSync)) {
        if (QFileInfo::exists(parked))
            setPendingReplacement(target, false);
        if (message)
            message->clear();
        return Placement::Replaced;
    }
    if (QFileInfo::exists(target) && moveFileReplace(tempPath, parked, folderSync)) {
        setPendingReplacement(target, true);
        if (message)
            *message = QStringLiteral("playing here - the new version goes on air now; the file "
                                      "itself is replaced once it is free: %1")
                           .arg(target);
        return Placement::Parked;
    }
    QFile::remove(tempPath);
    if (message)
        *message =
            QStringLiteral("could not put the received file in place (locked?), the old one is "
                           "intact: %1")
                .arg(target);
    return Placement::Failed;
}

bool settleParkedFile(const QString &target, QString *message)
{
    if (message)
        message->clear();
    const QString parked = parkedFileOf(target);
    if (QFileInfo::exists(parked)) {
        // The parked version may itself be on air by now (it was opened in the file's stead):
        // it is neither moved over the file nor deleted until it is released.
        if (ShareLock::blocksReplace(parked))
            return false;
        if (isPendingReplacement(target)) {
            if (!moveFileReplace(parked, target))
                return false;
            if (message)
                *message = QStringLiteral("the file that was playing is free now - the received "
                                          "version is in place: %1")
                               .arg(target);
        } else if (!QFile::remove(parked)) {
            return false;
        }
    }
    setPendingReplacement(target, false);
    return true;
}
