#pragma once

// Helpers of the file-utility tests: captured log lines, small files, file attributes, and a
// forked child in which a real failing file system (a read-only or full tmpfs) can be mounted
// without touching the machine's own mounts.

#include "platform/base/uniquefd.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <ostream>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}

namespace fileiotest
{

// Collects every message logged while it lives (type and text).
class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    static QStringList warnings()
    {
        QStringList out;
        for (const QString &l : lines()) {
            if (l.startsWith(QLatin1String("W ")))
                out.append(l.mid(2));
        }
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        lines().append((type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("I ")) +
                       message);
    }
    QtMessageHandler m_previous;
};

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL); false where the file system or
// the account does not allow it.
inline bool setInodeFlag(const QString &path, int flag, bool on)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return false;
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? (flags | flag) : (flags & ~flag);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// What a forked child reports back.
struct ChildReport {
    bool exited = false; // the child sent its report and ended
    bool ok = false;     // what its body returned
    QString how;         // which failing file system the body could make
    QStringList warnings;
};

// Runs body in a forked child, in a private mount namespace when the account may make one (so
// mounts made there vanish with the child). The body returns its result and may set `how`.
inline ChildReport runInChild(const std::function<bool(QString &how)> &body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        readEnd.reset();
        QString how;
        bool ok = false;
        {
            if (::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                how = QStringLiteral("namespace");
            LogCapture capture;
            ok = body(how);
            QByteArray out;
            QDataStream stream(&out, QIODevice::WriteOnly);
            stream << ok << how << LogCapture::warnings();
            const char *p = out.constData();
            qsizetype left = out.size();
            while (left > 0) {
                const ssize_t n = ::write(writeEnd.get(), p, size_t(left));
                if (n <= 0)
                    break;
                p += n;
                left -= n;
            }
        }
        ::_exit(0);
    }
    writeEnd.reset();
    QByteArray in;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buffer, n);
    }
    readEnd.reset();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildReport report;
    QDataStream stream(in);
    stream >> report.ok >> report.how >> report.warnings;
    report.exited = stream.status() == QDataStream::Ok && WIFEXITED(status);
    return report;
}

// In a child: makes folder a tmpfs of the given size, or false when mounting is not allowed.
inline bool mountTmpfs(const QString &folder, const char *options)
{
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
}

inline bool remountReadOnly(const QString &folder)
{
    return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
}

// In a child: fills the volume of folder until no byte more fits.
inline void fillVolume(const QString &folder)
{
    const UniqueFd fd(::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.isValid())
        return;
    const QByteArray block(4096, 'f');
    while (::write(fd.get(), block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page too.
    while (::write(fd.get(), "f", 1) > 0) {
    }
}

// In a child without mounts: no file may grow any more (writes fail with EFBIG).
inline void forbidFileGrowth()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
}

} // namespace fileiotest
