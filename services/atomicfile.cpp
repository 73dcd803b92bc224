#include "services/atomicfile.h"

#include "platform/base/uniquefd.h"
#include "services/backgroundjobs.h"
#include "services/sharelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QtAlgorithms>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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

QByteArray fsName(const QString &path)
{
    return QFile::encodeName(path);
}

bool syncFile(const QString &path)
{
    const UniqueFd fd(::open(fsName(path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.isValid() && ::fsync(fd.get()) == 0;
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

// Copies size bytes of UTF-8 from in to out with every LF turned into CR LF and returns the end
// of the output. out must hold 2 * size + 16 bytes. A show file is mostly short lines, so the
// line feeds are found 16 bytes at a time rather than byte by byte.
char *crLfCopy(const char *in, qsizetype size, char *out)
{
    char *o = out;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    auto copyBlock = [&o](const char *from) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    };
    // Each copy stores a whole block and keeps only its front, and may read up to 16 bytes past
    // the block's start: hence the output's slack and the second block of input margin.
    for (; i + 32 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
        unsigned done = 0;
        while (bits) {
            const unsigned at = unsigned(qCountTrailingZeroBits(bits));
            copyBlock(in + i + done);
            o += at - done;
            *o++ = '\r';
            *o++ = '\n';
            done = at + 1;
            bits &= bits - 1;
        }
        copyBlock(in + i + done);
        o += 16 - done;
    }
#endif
    for (; i < size; ++i) {
        if (in[i] == '\n')
            *o++ = '\r';
        *o++ = in[i];
    }
    return o;
}

// The bytes of a text file: UTF-8 without a byte-order mark, every LF turned into CR LF. They
// are made in a buffer that each thread keeps between writes, because a show is saved again
// and again and fresh pages for every save cost more than the encoding itself (a huge file's
// buffer is let go when the bytes are no longer needed). Encoded a piece at a time, so the
// pieces' own memory stays small and warm too.
class CrLfUtf8
{
public:
    explicit CrLfUtf8(const QString &text) : m_bytes(buffer())
    {
        m_bytes.resize(0);
        m_bytes.reserve(text.size() + text.size() / 8 + 64);
        constexpr qsizetype pieceChars = 16384;
        const QStringView all(text);
        for (qsizetype at = 0; at < all.size();) {
            qsizetype n = qMin(pieceChars, all.size() - at);
            // A surrogate pair stays in one piece, so the bytes are those of the whole text.
            if (at + n < all.size() && all.at(at + n - 1).isHighSurrogate())
                --n;
            const QByteArray utf8 = all.mid(at, n).toUtf8();
            at += n;
            const qsizetype start = m_bytes.size();
            m_bytes.resize(start + 2 * utf8.size() + 16);
            char *const from = m_bytes.data() + start;
            m_bytes.truncate(start + (crLfCopy(utf8.constData(), utf8.size(), from) - from));
        }
    }
    ~CrLfUtf8()
    {
        constexpr qsizetype keptBytes = 64 << 20;
        if (m_bytes.capacity() > keptBytes)
            m_bytes = QByteArray();
    }
    CrLfUtf8(const CrLfUtf8 &) = delete;
    CrLfUtf8 &operator=(const CrLfUtf8 &) = delete;

    const QByteArray &bytes() const { return m_bytes; }

private:
    static QByteArray &buffer()
    {
        thread_local QByteArray bytes;
        return bytes;
    }

    QByteArray &m_bytes;
};

// The replaced file, held open across the rename when dropping it would free many blocks: the
// rename then only unlinks it, and its blocks are freed when the hold is closed after the caller
// has its answer. None for small files, links, other kinds of file and files with other names.
UniqueFd holdReplacedFile(const QString &path)
{
    constexpr off_t worthHolding = 256 * 1024;
    UniqueFd fd(::open(fsName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {
    };
    if (fd.isValid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        st.st_size >= worthHolding)
        return fd;
    return UniqueFd();
}

void closeInBackground(UniqueFd held)
{
    if (!held.isValid())
        return;
    // Shared because the pool's tasks are copied; a task that never runs still closes it.
    auto closing = std::make_shared<UniqueFd>(std::move(held));
    BackgroundJobs::start([closing] { closing->reset(); });
}

// The name change of a replace, on disk before we answer.
bool renameDurably(const QString &from, const QString &to, FolderSync folderSync)
{
    UniqueFd held = holdReplacedFile(to);
    if (::rename(fsName(from).constData(), fsName(to).constData()) != 0)
        return false;
    if (folderSync == FolderSync::Now)
        syncFolder(QFileInfo(to).absolutePath());
    closeInBackground(std::move(held));
    return true;
}

} // namespace

bool syncFolder(const QString &folder)
{
    const UniqueFd fd(::open(fsName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.isValid() && ::fsync(fd.get()) == 0;
}

bool moveFileReplace(const QString &from, const QString &to, FolderSync folderSync)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    // Linux would replace a playing file without complaint; the share lock is our own rule.
    if (ShareLock::blocksReplace(to))
        return false;
    // Write-through: the data is on disk before the name points at it.
    return syncFile(from) && renameDurably(from, to, folderSync);
}

bool copyFileData(const QString &source, const QString &target)
{
    if (ShareLock::blocksRead(source))
        return false;
    const UniqueFd in(::open(fsName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {
    };
    if (!in.isValid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    UniqueFd out(::open(fsName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        st.st_mode & 07777));
    if (!out.isValid())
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
    return ::fsync(out.get()) == 0 && out.close();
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
    bool written = false;
    {
        // Scoped: the thread's buffer is free again before anything else can write a file.
        const CrLfUtf8 encoded(text);
        written = file.write(encoded.bytes()) == encoded.bytes().size();
    }
    if (!written) {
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
        // moveFileReplace less its sync of the temporary file, which was synced above.
        if (ShareLock::blocksReplace(path) || !renameDurably(temp, path, FolderSync::Now)) {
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
