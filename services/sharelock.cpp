#include "services/sharelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{

struct Holders {
    int shared = 0;
    int exclusive = 0;
};

QBasicMutex registryMutex;
// Immortal: a decoder thread may let go of its lock while the process's statics are destroyed.
QHash<QString, Holders> &registry()
{
    static auto *held = new QHash<QString, Holders>;
    return *held;
}

// One spelling per file: the resolved path when the file exists, else the cleaned absolute one.
QString registryKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Another process may hold an flock() on the file: probe it with a lock of the given kind on a
// descriptor of our own. O_NONBLOCK keeps a FIFO of that name from hanging the probe.
bool flockConflicts(const QString &path, int operation)
{
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return fd.isValid() && ::flock(fd.get(), operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

} // namespace

ShareLock::~ShareLock()
{
    close();
}

bool ShareLock::open(const QString &path, Mode mode)
{
    close();
    m_error = 0;
    if (path.isEmpty()) {
        m_error = ENOENT;
        return false;
    }
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid()) {
        m_error = errno;
        return false;
    }
    const QString key = registryKey(path);
    {
        QMutexLocker lock(&registryMutex);
        const Holders now = registry().value(key);
        if (now.exclusive > 0 || (mode == Mode::Exclusive && now.shared > 0)) {
            m_error = EWOULDBLOCK;
            return false;
        }
    }
    // A replace probe of another process holds its exclusive lock only for an instant.
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int tries = 0;
    while (::flock(fd.get(), operation) != 0) {
        if (errno != EWOULDBLOCK || ++tries == 5) {
            m_error = errno;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        QMutexLocker lock(&registryMutex);
        Holders &now = registry()[key];
        if (mode == Mode::Exclusive)
            ++now.exclusive;
        else
            ++now.shared;
    }
    m_fd = std::move(fd);
    m_mode = mode;
    m_key = key;
    return true;
}

void ShareLock::close()
{
    if (!m_fd.isValid())
        return;
    {
        QMutexLocker lock(&registryMutex);
        auto it = registry().find(m_key);
        if (it != registry().end()) {
            if (m_mode == Mode::Exclusive)
                --it->exclusive;
            else
                --it->shared;
            if (it->shared <= 0 && it->exclusive <= 0)
                registry().erase(it);
        }
    }
    m_fd.reset(); // drops the flock with the descriptor
    m_key.clear();
}

bool ShareLock::blocksReplace(const QString &path)
{
    {
        QMutexLocker lock(&registryMutex);
        // Resolving the path costs a look-up per folder: not worth it with nothing held.
        if (!registry().isEmpty() && registry().contains(registryKey(path)))
            return true;
    }
    return flockConflicts(path, LOCK_EX);
}

bool ShareLock::blocksRead(const QString &path)
{
    {
        QMutexLocker lock(&registryMutex);
        if (registry().value(registryKey(path)).exclusive > 0)
            return true;
    }
    return flockConflicts(path, LOCK_SH);
}

std::unique_ptr<ShareLock> openWithShareLock(const QByteArray &utf8Path)
{
    const QString path = QDir::toNativeSeparators(QString::fromUtf8(utf8Path));
    auto lock = std::make_unique<ShareLock>();
    if (lock->open(path, ShareLock::Mode::Shared))
        return lock;
    qWarning("[dec] the file plays without the write lock (error %lu) - another program can "
             "still overwrite it: %s",
             static_cast<unsigned long>(lock->error()), qUtf8Printable(path));
    return nullptr;
}

void closeShareLock(std::unique_ptr<ShareLock> &lock)
{
    if (lock)
        lock->close();
    lock.reset();
}
