#include "services/fileio.h"

#include "services/agentpathcheck.h"
#include "services/atomicfile.h"
#include "services/backgroundjobs.h"
#include "services/pathtools.h"
#include "services/secretbox.h"
#include "services/sharelock.h"
#include "services/userdatadir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <sys/statvfs.h>

ZM_QML_TYPE(FileIO);

namespace
{

// Set while a free-space worker runs; a request meanwhile is dropped.
std::atomic<bool> freeGbRunning{false};

QMutex probeMutex;
std::function<double(const QString &)> &freeGbProbe()
{
    static std::function<double(const QString &)> probe;
    return probe;
}

void warnFailed(const char *operation, const QString &path, const QString &reason)
{
    qWarning("[fileio] %s FAILED: %s (%s)", operation, qUtf8Printable(path),
             qUtf8Printable(reason));
}

// Files (not folders), without hidden entries or sockets, devices and broken links.
constexpr QDir::Filters plainFiles = QDir::Files | QDir::NoDotAndDotDot;

} // namespace

FileIO::FileIO(QObject *parent) : QObject(parent) {}

FileIO::~FileIO() = default;

QString FileIO::protectSecret(const QString &plain)
{
    return SecretBox(SecretBox::defaultKeyPath()).protect(plain);
}

QString FileIO::revealSecret(const QString &stored)
{
    return SecretBox(SecretBox::defaultKeyPath()).reveal(stored);
}

QString FileIO::relUnder(const QString &path, const QString &dir)
{
    return relativeUnder(path, dir);
}

bool FileIO::isAbsRef(const QString &path)
{
    return path.isEmpty() || path.contains(QLatin1String("://")) ||
           path.startsWith(QLatin1String("file:")) || path.startsWith(QLatin1Char('/')) ||
           path.startsWith(QLatin1Char('\\')) ||
           (path.size() > 1 && path.at(1) == QLatin1Char(':'));
}

QString FileIO::syncExtRel(const QString &absPath)
{
    return syncExtRelPath(absPath);
}

QString FileIO::urlToPath(const QString &url)
{
    if (url.isEmpty() || !url.startsWith(QLatin1String("file:")))
        return url;
    const QString local = localPathOf(url);
    return local.isEmpty() ? url : QDir::fromNativeSeparators(local);
}

QString FileIO::dirOf(const QString &path)
{
    return QFileInfo(localPathOf(path)).absolutePath();
}

QString FileIO::baseName(const QString &path)
{
    return QFileInfo(localPathOf(path)).completeBaseName();
}

void FileIO::setAgentAllowedFolders(const QStringList &folders)
{
    ::setAgentAllowedFolders(folders);
}

QString FileIO::agentPathProblem(const QString &path, const QString &kind)
{
    return ::agentPathProblem(path, kind);
}

QString FileIO::appConfigDir()
{
    return userDataDir();
}

QString FileIO::appDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

bool FileIO::write(const QString &path, const QString &text)
{
    const QString local = localPathOf(path);
    if (local.isEmpty()) {
        warnFailed("write", path, QStringLiteral("empty path"));
        return false;
    }
    const QString reason = writeTextFileAtomic(local, text);
    if (reason.isEmpty())
        return true;
    warnFailed("write", local, reason);
    return false;
}

bool FileIO::appendLine(const QString &path, const QString &line)
{
    const QString local = localPathOf(path);
    if (local.isEmpty()) {
        warnFailed("appendLine", path, QStringLiteral("empty path"));
        return false;
    }
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        warnFailed("appendLine", local,
                   QStringLiteral("cannot open for append - folder missing or read-only"));
        return false;
    }
    // Same line ends as write.
    QString text = line + QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream << text;
    stream.flush();
    const bool ok =
        stream.status() == QTextStream::Ok && file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    if (!ok) {
        warnFailed("appendLine", local,
                   QStringLiteral("stream error while appending - the volume is most likely full"));
        return false;
    }
    return true;
}

QString FileIO::read(const QString &path)
{
    QFile file(localPathOf(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}

bool FileIO::remove(const QString &path)
{
    const QString local = localPathOf(path);
    // Linux would unlink a playing file; the share lock forbids it as the system does elsewhere.
    if (!local.isEmpty() && QFileInfo::exists(local) && ShareLock::blocksReplace(local)) {
        warnFailed("remove", local, QStringLiteral("the file is locked by another program"));
        return false;
    }
    if (QFile::remove(local))
        return true;
    if (QFileInfo(local).exists() || QFileInfo(local).isSymLink())
        warnFailed("remove", local, QStringLiteral("the file is locked by another program"));
    return false;
}

bool FileIO::exists(const QString &path)
{
    const QString local = localPathOf(path);
    return !local.isEmpty() && QFileInfo::exists(local);
}

bool FileIO::mkpath(const QString &dir)
{
    const QString local = localPathOf(dir);
    if (!local.isEmpty() && QDir().mkpath(local))
        return true;
    warnFailed("mkpath", local,
               QStringLiteral("cannot create the folder - read-only, offline or the name is not "
                              "allowed"));
    return false;
}

bool FileIO::copy(const QString &src, const QString &dst)
{
    const QString from = localPathOf(src);
    const QString to = localPathOf(dst);
    const QString temp = to + QLatin1String(copyTempSuffix);
    if (!to.isEmpty() && QFileInfo::exists(to)) {
        QFile::remove(temp);
        if (!copyFileData(from, temp)) {
            QFile::remove(temp);
            warnFailed("copy", to,
                       QStringLiteral("cannot write the copy - the volume is most likely full"));
            return false;
        }
        if (!moveFileReplace(temp, to)) {
            QFile::remove(temp);
            warnFailed("copy", to,
                       QStringLiteral("the old file is locked - it is probably playing; the old "
                                      "file is intact"));
            return false;
        }
        return true;
    }
    // A new file also goes through the temporary name, so that a failed copy leaves nothing.
    QFile::remove(temp);
    if (to.isEmpty() || !copyFileData(from, temp) ||
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        warnFailed("copy", to,
                   QStringLiteral("cannot write the copy - no space, no folder or no rights"));
        return false;
    }
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

bool FileIO::sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(localPathOf(a));
    const QFileInfo fb(localPathOf(b));
    return fa.exists() && fb.exists() && fa.size() == fb.size() &&
           fa.lastModified().toMSecsSinceEpoch() == fb.lastModified().toMSecsSinceEpoch();
}

double FileIO::fileModifiedMs(const QString &path)
{
    const QFileInfo info(localPathOf(path));
    if (!info.exists())
        return 0;
    return double(info.lastModified().toMSecsSinceEpoch());
}

bool FileIO::isDir(const QString &path)
{
    const QString local = localPathOf(path);
    return !local.isEmpty() && QFileInfo(local).isDir();
}

QStringList FileIO::listFiles(const QString &dir, const QString &suffix)
{
    const QString local = localPathOf(dir);
    if (local.isEmpty() || !QFileInfo(local).isDir())
        return {};
    QDir folder(local);
    folder.setNameFilters({QStringLiteral("*") + suffix});
    QStringList names = folder.entryList(plainFiles, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

QString FileIO::revealArgs(const QString &path)
{
    const QFileInfo info(localPathOf(path));
    if (info.filePath().isEmpty() || !info.exists())
        return QString();
    // The file browser opens the folder; a file's own folder stands for the file.
    return QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

bool FileIO::reveal(const QString &path)
{
    const QString folder = revealArgs(path);
    if (folder.isEmpty())
        return false;
    // One argument, no shell: whatever the name holds stays a name.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

double FileIO::freeGbOf(const QString &path)
{
    const QString local = localPathOf(path);
    if (local.isEmpty())
        return -1;
    struct statvfs fs {
    };
    if (::statvfs(QFile::encodeName(local).constData(), &fs) != 0)
        return -1;
    return double(fs.f_bavail) * double(fs.f_frsize) / 1073741824.0;
}

double FileIO::freeGb(const QString &path)
{
    return freeGbOf(path);
}

void FileIO::setFreeGbProbeForTest(std::function<double(const QString &)> probe)
{
    QMutexLocker lock(&probeMutex);
    freeGbProbe() = std::move(probe);
}

void FileIO::requestFreeGb(const QString &path)
{
    if (freeGbRunning.exchange(true))
        return;
    std::function<double(const QString &)> probe;
    {
        QMutexLocker lock(&probeMutex);
        probe = freeGbProbe();
    }
    startBackgroundJob(
        this,
        [path, probe] {
            const double gb = probe ? probe(path) : freeGbOf(path);
            freeGbRunning.store(false);
            return gb;
        },
        [path](FileIO *self, double gb) { emit self->freeGbReady(path, gb); });
}

QVariantMap FileIO::findFilesByNames(const QString &root, const QStringList &names, bool recursive,
                                     int maxFiles)
{
    const QString local = localPathOf(root);
    QVariantMap result{{QStringLiteral("matches"), QVariantMap()},
                       {QStringLiteral("scanned"), 0},
                       {QStringLiteral("capped"), false}};
    if (local.isEmpty() || !QFileInfo(local).isDir() || names.isEmpty())
        return result;

    // Names differing only in case share one key; each spelling is reported.
    QHash<QString, QStringList> forms;
    for (const QString &name : names) {
        QStringList &list = forms[name.toLower()];
        if (!list.contains(name))
            list.append(name);
    }
    const int limit = maxFiles < 1 ? 200000 : maxFiles;

    QHash<QString, QVariantList> found;
    int scanned = 0;
    bool capped = false;
    QDirIterator it(local, plainFiles,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        if (scanned >= limit) {
            capped = true;
            break;
        }
        ++scanned;
        const auto hit = forms.constFind(it.fileName().toLower());
        if (hit == forms.constEnd())
            continue;
        const QFileInfo info = it.fileInfo();
        const QVariantMap entry{
            {QStringLiteral("path"), QDir::fromNativeSeparators(info.absoluteFilePath())},
            {QStringLiteral("size"), double(info.size())}};
        for (const QString &form : *hit)
            found[form].append(entry);
    }

    QVariantMap matches;
    for (auto i = found.constBegin(); i != found.constEnd(); ++i)
        matches.insert(i.key(), i.value());
    result.insert(QStringLiteral("matches"), matches);
    result.insert(QStringLiteral("scanned"), scanned);
    result.insert(QStringLiteral("capped"), capped);
    return result;
}
