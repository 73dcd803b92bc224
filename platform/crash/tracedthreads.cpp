#include "platform/crash/tracedthreads.h"

#include "platform/base/uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

namespace
{

// A thread stuck in the kernel (a hung driver call) must not hold the dump up for long.
constexpr long stopDeadlineMs = 3000;

std::vector<pid_t> listThreads(pid_t pid)
{
    std::vector<pid_t> tids;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    // getdents64 rather than opendir: nothing of the C library's directory state is needed.
    UniqueFd dir(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return tids;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            char *end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (tid > 0 && end && *end == '\0')
                tids.push_back(pid_t(tid));
        }
    }
    return tids;
}

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

TracedThreads::TracedThreads(pid_t pid) : m_pid(pid)
{
    std::vector<pid_t> seen;
    // Threads started while we attach are found by the next listing; stopped threads start none.
    for (int round = 0; round < 16; ++round) {
        const std::size_t before = seen.size();
        seizeNewThreads(seen);
        if (seen.size() == before)
            break;
        waitForStops();
    }
}

TracedThreads::~TracedThreads()
{
    for (const Tracee &tracee : m_tracees)
        if (tracee.stopped && !tracee.gone)
            ::ptrace(PTRACE_DETACH, tracee.tid, nullptr,
                     reinterpret_cast<void *>(static_cast<long>(tracee.resumeSignal)));
}

void TracedThreads::seizeNewThreads(std::vector<pid_t> &seen)
{
    for (const pid_t tid : listThreads(m_pid)) {
        if (std::find(seen.begin(), seen.end(), tid) != seen.end())
            continue;
        seen.push_back(tid);
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
            continue;
        ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        m_tracees.push_back(Tracee{tid});
    }
}

void TracedThreads::waitForStops()
{
    const long long deadline = nowMs() + stopDeadlineMs;
    for (;;) {
        bool pending = false;
        bool progressed = false;
        for (Tracee &tracee : m_tracees) {
            if (tracee.stopped || tracee.gone)
                continue;
            int status = 0;
            const pid_t r = ::waitpid(tracee.tid, &status, __WALL | WNOHANG);
            if (r == 0) {
                pending = true;
                continue;
            }
            progressed = true;
            if (r < 0 && errno == EINTR) {
                pending = true;
            } else if (r < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
                tracee.gone = true;
            } else if (WIFSTOPPED(status)) {
                tracee.stopped = true;
                // A signal-delivery stop holds a signal meant for the thread: hand it back on
                // detach.
                if ((status >> 16) != PTRACE_EVENT_STOP)
                    tracee.resumeSignal = WSTOPSIG(status);
            }
        }
        if (!pending || nowMs() >= deadline)
            return;
        if (!progressed) {
            const timespec pause{0, 200 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

std::vector<pid_t> TracedThreads::threads() const
{
    std::vector<pid_t> tids;
    for (const Tracee &tracee : m_tracees)
        if (tracee.stopped && !tracee.gone)
            tids.push_back(tracee.tid);
    return tids;
}

bool TracedThreads::isStopped(pid_t tid) const
{
    return std::any_of(m_tracees.begin(), m_tracees.end(), [tid](const Tracee &tracee) {
        return tracee.tid == tid && tracee.stopped && !tracee.gone;
    });
}

bool TracedThreads::readRegisters(pid_t tid, int noteType, void *buffer, std::size_t &size) const
{
    iovec io{buffer, size};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void *>(static_cast<long>(noteType)),
                 &io) != 0)
        return false;
    size = io.iov_len;
    return true;
}
