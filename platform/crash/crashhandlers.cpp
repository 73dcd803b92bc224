#include "platform/crash/crashhandlers.h"

#include "platform/base/uniquefd.h"
#include "platform/crash/crashdumpwriter.h"
#include "platform/crash/crashrecord.h"
#include "platform/crash/crashsignalstack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int doneWaitMs = 60000;
constexpr int dumpsKept = 5;
// A fault this close to the stack pointer is the stack running into its guard page.
constexpr std::uint64_t stackOverflowReach = 64 * 1024;

// Set once while arming and kept for the life of the process (never unmapped or closed): a
// handler may run up to the process's last instruction.
CrashRecord *g_record = nullptr;
int g_channelFd = -1;
pid_t g_writerPid = 0;
bool g_armed = false;
// The only value the handlers change: it makes exactly one thread the owner of the crash.
std::atomic<int> g_crashFlag{0};
std::atomic<pid_t> g_crashOwner{0};

thread_local CrashSignalStack t_signalStack;

pid_t currentThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

// Ends the process by the signal itself, so that the parent sees how it died.
[[noreturn]] void dieBySignal(int sig)
{
    struct sigaction action {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), currentThreadId(), sig);
    ::_exit(128 + sig);
}

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// True when the writer answered within the limit; false at once when it is gone.
bool waitForDone(int fd)
{
    const long long deadline = monotonicMs() + doneWaitMs;
    for (;;) {
        const long long left = deadline - monotonicMs();
        if (left <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        const int n = ::poll(&waiting, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char done = 0;
        const ssize_t r = ::recv(fd, &done, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        return r == 1;
    }
}

// The common body of every handler. Async-signal-safe: no allocation, no lock, no Qt.
[[noreturn]] void recordCrashAndExit(int sig, unsigned code, std::uint64_t address,
                                     const siginfo_t *info, const ucontext_t *context)
{
    const pid_t self = currentThreadId();
    if (g_crashFlag.exchange(1) != 0) {
        // A fault inside our own handling ends the process now instead of waiting on itself.
        if (g_crashOwner.load() == self)
            dieBySignal(sig);
        for (;;)
            ::pause(); // the owner of the crash ends the process
    }
    g_crashOwner.store(self);

    CrashRecord *record = g_record;
    // A child forked without exec inherits the handlers but has no writer of its own.
    if (record && g_channelFd >= 0 && record->pid == ::getpid()) {
        record->threadId = self;
        record->signal = sig;
        record->code = code;
        record->address = address;
        if (info) {
            std::memcpy(&record->signalInfo, info, sizeof record->signalInfo);
            record->hasSignalInfo = 1;
        }
#if defined(__x86_64__)
        if (context) {
            std::memcpy(record->generalRegisters, context->uc_mcontext.gregs,
                        sizeof record->generalRegisters);
            if (context->uc_mcontext.fpregs)
                std::memcpy(&record->floatRegisters, context->uc_mcontext.fpregs,
                            sizeof record->floatRegisters);
            record->hasContext = 1;
        }
#endif
        const char wake = 'c';
        ssize_t sent;
        do
            sent = ::send(g_channelFd, &wake, 1, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        // With our dump on disk, a second core made by the kernel would only cost time and space.
        if (sent == 1 && waitForDone(g_channelFd) && record->dumpWritten)
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    dieBySignal(sig);
}

unsigned crashCodeFor(int sig, const siginfo_t *info, std::uint64_t stackPointer)
{
    switch (sig) {
    case SIGABRT:
        return zmCrashCodeAbort;
    case SIGILL:
        return zmCrashCodeIllegalInstruction;
    case SIGFPE:
        if (!info)
            return zmCrashCodeIntegerDivide;
        switch (info->si_code) {
        case FPE_INTOVF:
            return zmCrashCodeIntegerOverflow;
        case FPE_FLTDIV:
            return 0xC000008Eu;
        case FPE_FLTOVF:
            return 0xC0000091u;
        case FPE_FLTUND:
            return 0xC0000093u;
        case FPE_FLTRES:
            return 0xC000008Fu;
        case FPE_FLTINV:
            return 0xC0000090u;
        default:
            return zmCrashCodeIntegerDivide;
        }
    case SIGSEGV:
        if (info && info->si_code > 0 && stackPointer != 0) {
            const auto fault = std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr));
            if (fault + stackOverflowReach >= stackPointer &&
                fault < stackPointer + stackOverflowReach)
                return zmCrashCodeStackOverflow;
        }
        return zmCrashCodeAccessViolation;
    default:
        return zmCrashCodeAccessViolation;
    }
}

void crashSignalHandler(int sig, siginfo_t *info, void *contextPointer)
{
    const auto *context = static_cast<const ucontext_t *>(contextPointer);
    std::uint64_t instruction = 0;
    std::uint64_t stack = 0;
    if (context) {
#if defined(__x86_64__)
        instruction = std::uint64_t(context->uc_mcontext.gregs[REG_RIP]);
        stack = std::uint64_t(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
        instruction = context->uc_mcontext.pc;
        stack = context->uc_mcontext.sp;
#endif
    }
    if (instruction == 0 && info)
        instruction = std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr));
    recordCrashAndExit(sig, crashCodeFor(sig, info, stack), instruction, info, context);
}

// std::terminate: an uncaught exception (or a throw out of a noexcept function) carries the
// C++ exception code; a terminate without an exception is an abort, as the run-time library's
// own terminate would end in abort().
[[noreturn]] void crashTerminateHandler()
{
    const unsigned code =
        abi::__cxa_current_exception_type() ? zmCrashCodeCppException : zmCrashCodeAbort;
    recordCrashAndExit(SIGABRT, code,
                       std::uint64_t(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))),
                       nullptr, nullptr);
}

void installHandlers()
{
    struct sigaction action {
    };
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : crashSignals)
        ::sigaction(sig, &action, nullptr);
    std::set_terminate(crashTerminateHandler);
}

// The shared record and the writer process. Without them the handlers still end the process
// with the right signal, only without files.
void startDumpWriter(const QByteArray &folder)
{
    void *shared = ::mmap(nullptr, sizeof(CrashRecord), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return;
    CrashRecord *record = std::construct_at(static_cast<CrashRecord *>(shared));
    record->pid = ::getpid();
    std::memcpy(record->folder, folder.constData(),
                std::min<std::size_t>(std::size_t(folder.size()), sizeof record->folder - 1));

    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ::munmap(shared, sizeof(CrashRecord));
        return;
    }
    UniqueFd programEnd(channel[0]);
    UniqueFd writerEnd(channel[1]);
    ::tzset(); // the writer then reads the time zone without loading it
    const bool onMainThread = currentThreadId() == ::getpid();
    const pid_t writer = ::fork();
    if (writer == 0) {
        programEnd.reset();
        runCrashDumpWriter(record, writerEnd.get(), onMainThread);
    }
    writerEnd.reset();
    if (writer < 0) {
        ::munmap(shared, sizeof(CrashRecord));
        return;
    }
    // Under Yama's ptrace_scope 1 only a declared tracer may attach to a parent.
    ::prctl(PR_SET_PTRACER, writer, 0, 0, 0);
    g_record = record;
    // Kept for the rest of the run: the handlers write to it, and the writer leaves at its end.
    g_channelFd = programEnd.release();
    g_writerPid = writer;
}

} // namespace

void installCrashHandlers(const QString &logFolder)
{
    if (logFolder.isEmpty() || g_armed)
        return;
    const QFileInfo folderInfo(logFolder);
    if (!folderInfo.isDir())
        return;
    g_armed = true;
    // Absolute, because the program may change its working folder before it crashes.
    startDumpWriter(QFile::encodeName(QDir::cleanPath(folderInfo.absoluteFilePath())));
    pruneCrashDumps(logFolder, dumpsKept);
    installHandlers();
    armCrashStackForThisThread();
}

int pruneCrashDumps(const QString &folder, int keep)
{
    const QDir dir(folder);
    // Every kind of entry counts, as with the system's wildcard search; one that is not a file
    // cannot be deleted as a dump and is passed over.
    QStringList dumps = dir.entryList(
        {QStringLiteral("zomo-crash-*.dmp")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    if (dumps.size() <= keep)
        return 0;
    // Fixed-width time stamps: the order of the names is the order of the crashes.
    std::sort(dumps.begin(), dumps.end());
    int deleted = 0;
    for (qsizetype i = 0; i < dumps.size() - std::max(keep, 0); ++i) {
        if (!QFile::remove(dir.filePath(dumps[i])))
            continue;
        ++deleted;
        QFile::remove(dir.filePath(dumps[i].chopped(4) + QStringLiteral(".txt")));
    }
    return deleted;
}

void crashProbe(const QString &kind)
{
    if (kind.isEmpty())
        return;
    if (kind == QLatin1String("abort"))
        std::abort();
    if (kind == QLatin1String("throw"))
        throw std::runtime_error("crashprobe");
    // Through a volatile pointer, so that the compiler cannot see the null and drop the write.
    volatile int *volatile target = nullptr;
    *target = 42;
}

bool crashFilterStillArmed()
{
    for (const int sig : crashSignals) {
        struct sigaction current {
        };
        if (::sigaction(sig, nullptr, &current) != 0 || !(current.sa_flags & SA_SIGINFO) ||
            current.sa_sigaction != crashSignalHandler)
            return false;
    }
    return std::get_terminate() == crashTerminateHandler;
}

void rearmCrashFilter()
{
    installHandlers();
}

void armCrashStackForThisThread()
{
    t_signalStack.arm();
}

qint64 crashDumpWriterProcessId()
{
    return g_writerPid;
}
