#include "core/shutdowntrace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ShutdownTrace, AppendsOneLinePerCallAndNothingWithoutAPath)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("shutdown-trace.txt").toStdString();
    setShutdownTracePath(std::string());
    appendShutdownTrace("lost");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));

    setShutdownTracePath(path);
    appendShutdownTrace("exec() returned - tearing down");
    appendShutdownTrace("compositor: stopping render thread");
    setShutdownTracePath(std::string());
    EXPECT_EQ(readAll(QString::fromStdString(path)),
              "exec() returned - tearing down\ncompositor: stopping render thread\n");
}

TEST(ShutdownTrace, UnwritableTraceIsDroppedSilently)
{
    QTemporaryDir dir;
    setShutdownTracePath(dir.filePath("missing/shutdown-trace.txt").toStdString());
    appendShutdownTrace("dropped");
    setShutdownTracePath(std::string());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/shutdown-trace.txt")));
}

// A child whose stop path never returns: the watchdog must end it with exit code 0, leave the
// hung stop's line last before its own, and say so on standard error.
TEST(ShutdownTrace, WatchdogEndsAHungTeardown)
{
    QTemporaryDir dir;
    const QString trace = dir.filePath("shutdown-trace.txt");
    const QString err = dir.filePath("stderr.txt");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(err.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        setShutdownTracePath(trace.toStdString());
        appendShutdownTrace("exec() returned - tearing down");
        std::thread([] { teardownWatchdog(300); }).detach();
        appendShutdownTrace("capture: stopping grab thread");
        for (;;)
            ::pause(); // the join that never comes back
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_EQ(readAll(trace),
              "exec() returned - tearing down\ncapture: stopping grab thread\n"
              "WATCHDOG: teardown did not finish in 8s - the line above names the stop() that "
              "never came back; the process was forced to exit\n");
    EXPECT_EQ(readAll(err), "[shutdown] WATCHDOG: teardown stuck, forcing exit\n");
}
