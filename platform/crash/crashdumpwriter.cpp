#include "platform/crash/crashdumpwriter.h"

#include "platform/base/uniquefd.h"
#include "platform/crash/coredump.h"
#include "platform/crash/crashrecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ZM_VERSION
#define ZM_VERSION "unknown"
#endif

namespace
{

constexpr int channelSlot = 3;

// The writer must not keep the program's files, locks or sockets alive: it keeps its channel
// as descriptor 3, points 0 to 2 at /dev/null and closes everything else.
int keepOnlyChannel(int channelFd)
{
    if (channelFd != channelSlot) {
        if (::dup2(channelFd, channelSlot) < 0)
            ::_exit(0);
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < channelSlot; ++fd)
        if (null >= 0 && null != fd)
            ::dup2(null, fd);
    if (::close_range(channelSlot + 1, ~0u, 0) != 0) {
        rlimit limit{};
        const rlim_t top =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                ? limit.rlim_cur
                : 65536;
        for (rlim_t fd = channelSlot + 1; fd < top; ++fd)
            ::close(int(fd));
    }
    return channelSlot;
}

void resetSignals()
{
    struct sigaction action {
    };
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &action, nullptr);
    // Ctrl+C or a closed terminal reaches the whole process group; the writer leaves when the
    // program does (end of file on the channel), not before.
    action.sa_handler = SIG_IGN;
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        ::sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    stack_t noStack{};
    noStack.ss_flags = SS_DISABLE;
    ::sigaltstack(&noStack, nullptr);
}

bool writeFile(const std::string &path, const std::string &text, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.isValid())
        return false;
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= std::size_t(n);
    }
    return true;
}

} // namespace

void writeCrashFiles(CrashRecord &record)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const unsigned year = unsigned(local.tm_year + 1900), month = unsigned(local.tm_mon + 1),
                   day = unsigned(local.tm_mday), hour = unsigned(local.tm_hour),
                   minute = unsigned(local.tm_min), second = unsigned(local.tm_sec),
                   millisecond = unsigned(now.tv_nsec / 1000000);

    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "/zomo-crash-%04u%02u%02u-%02u%02u%02u-%03u", year, month,
                  day, hour, minute, second, millisecond);
    const std::string base = std::string(record.folder) + stamp;

    bool written = false;
    {
        // The dump holds the program's memory (passwords, keys): readable by the owner only.
        UniqueFd dump(::open((base + ".dmp").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (dump.isValid())
            written = writeCoreDump(record, dump.get());
        if (!dump.close())
            written = false;
    }
    record.dumpWritten = written ? 1 : 0;

    const std::string module = moduleOffsetText(record.pid, record.address);
    std::string note(module.size() + 256, '\0');
    const int length = std::snprintf(
        note.data(), note.size(),
        "ZOMO %s crashed %04u-%02u-%02u %02u:%02u:%02u\ncode 0x%08X at %s (thread %lu)\ndump %s\n",
        ZM_VERSION, year, month, day, hour, minute, second, record.code, module.c_str(),
        static_cast<unsigned long>(record.threadId), written ? "written" : "FAILED");
    note.resize(length > 0 ? std::min(std::size_t(length), note.size() - 1) : 0);
    writeFile(base + ".txt", note, 0644);
}

void runCrashDumpWriter(CrashRecord *record, int channelFd, bool dieWithForkingThread)
{
    ::prctl(PR_SET_NAME, "zomo-crashdump", 0, 0, 0);
    // The death signal follows the thread that forked, so it is only asked for when that
    // thread is the main thread; the channel's end of file covers every other case.
    if (dieWithForkingThread)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != record->pid)
        ::_exit(0);
    resetSignals();
    const int channel = keepOnlyChannel(channelFd);

    for (;;) {
        char wake = 0;
        const ssize_t n = ::recv(channel, &wake, 1, 0);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ::_exit(0); // the program ended without a crash
    }
    writeCrashFiles(*record);
    const char done = 'd';
    while (::send(channel, &done, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}
