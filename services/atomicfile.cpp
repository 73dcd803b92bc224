#include "services/atomicfile.h"

#include "services/sharelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QMutex hookMutex;
BeforeReplaceHook &beforeReplaceHook()
{
    static BeforeReplaceHook hook;
    return hook;
}
FileSyncHook &fileSyncHook()
{
    static FileSyncHook hook;
    return hook;
}

int syncTempFile(int fd)
{
    FileSyncHook hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = fileSyncHook();
    }
    return hook ? hook(fd) : ::fsync(fd);
}

// A descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool closeChecked()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

QByteArray fsName(const QString &path)
{
    return QFile::encodeName(path);
}

bool syncFile(const QString &path)
{
    Fd fd(::open(fsName(path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool existsOrIsLink(const QString &path)
{
    struct stat st {
    };
    return ::lstat(fsName(path).constData(), &st) == 0;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One pass over the encoded text: every LF becomes CR LF.
QByteArray utf8WithCrLf(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    qsizetype lineFeeds = 0;
    for (const char *p = utf8.constData(), *end = p + utf8.size();
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++lineFeeds;
    if (lineFeeds == 0)
        return utf8;
    QByteArray out(utf8.size() + lineFeeds, Qt::Uninitialized);
    char *o = out.data();
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    while (from < end) {
        const auto *lf = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
        const char *stop = lf ? lf : end;
        std::memcpy(o, from, size_t(stop - from));
        o += stop - from;
        if (!lf)
            break;
        *o++ = '\r';
        *o++ = '\n';
        from = lf + 1;
    }
    return out;
}

} // namespace

bool syncFolder(const QString &folder)
{
    Fd fd(::open(fsName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool moveFileReplace(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    // Linux would replace a playing file without complaint; the share lock is our own rule.
    if (ShareLock::blocksReplace(to))
        return false;
    // Write-through: the data is on disk before the name points at it, and the name change is
    // on disk before we answer.
    if (!syncFile(from))
        return false;
    if (::rename(fsName(from).constData(), fsName(to).constData()) != 0)
        return false;
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

bool copyFileData(const QString &source, const QString &target)
{
    if (ShareLock::blocksRead(source))
        return false;
    Fd in(::open(fsName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {
    };
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Fd out(::open(fsName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  st.st_mode & 07777));
    if (!out.valid())
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer.constData(), size_t(n)))
            return false;
    }
    // Copies keep the source's time, so that sameFile recognises a copy already made.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out.get(), st.st_mode & 07777);
    ::futimens(out.get(), times);
    return ::fsync(out.get()) == 0 && out.closeChecked();
}

bool copyFileAtomic(const QString &source, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString temp = target + QLatin1String(copyTempSuffix);
    QFile::remove(temp);
    if (copyFileData(source, temp) && moveFileReplace(temp, target))
        return true;
    QFile::remove(temp);
    return false;
}

QString writeTextFileAtomic(const QString &path, const QString &text)
{
    const QString temp = path + QLatin1String(textTempSuffix);
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot create the temp file - folder missing, read-only or offline");

    // UTF-8 without a byte-order mark; the show's files keep CR LF line ends. Written as bytes
    // through the file's own buffer: a short text fails at the flush below, a long one here.
    const QByteArray bytes = utf8WithCrLf(text);
    if (file.write(bytes) != bytes.size()) {
        file.close();
        QFile::remove(temp);
        return QStringLiteral("stream error while writing - the volume is most likely full");
    }

    // The new content takes the place of the old file with the old file's permissions.
    struct stat old {
    };
    if (::stat(fsName(path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(file.handle(), old.st_mode & 07777);

    const qint64 landed = file.pos();
    if (!file.flush() || file.error() != QFileDevice::NoError || syncTempFile(file.handle()) != 0) {
        file.close();
        QFile::remove(temp);
        return QStringLiteral("flush failed - disk full or the volume went away");
    }
    file.close();
    if (!text.isEmpty() && landed <= 0) {
        QFile::remove(temp);
        return QStringLiteral("nothing landed on disk");
    }

    BeforeReplaceHook hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = beforeReplaceHook();
    }
    if (hook)
        hook(temp);

    if (existsOrIsLink(path)) {
        if (!moveFileReplace(temp, path)) {
            QFile::remove(temp);
            return QStringLiteral(
                "the target is locked by another program - the old file is intact");
        }
        return QString();
    }
    if (::rename(fsName(temp).constData(), fsName(path).constData()) != 0) {
        QFile::remove(temp);
        return QStringLiteral("cannot rename the temp file into place");
    }
    syncFolder(QFileInfo(path).absolutePath());
    return QString();
}

void setBeforeReplaceHookForTest(BeforeReplaceHook hook)
{
    QMutexLocker lock(&hookMutex);
    beforeReplaceHook() = std::move(hook);
}

void setFileSyncHookForTest(FileSyncHook hook)
{
    QMutexLocker lock(&hookMutex);
    fileSyncHook() = std::move(hook);
}
