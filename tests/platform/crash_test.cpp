#include "platform/base/uniquefd.h"
#include "platform/crash/crashhandlers.h"
#include "tests/platform/corefile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

// The crashes happen in children: this binary started again with ZOMO_CRASH_CHILD set runs one
// scenario from a static initializer, before gtest's main, and never returns to it.

void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

volatile bool g_keepRecursing = true;

__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (!g_keepRecursing)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

void otherSignalHandler(int, siginfo_t *, void *) {}

void checkFilterInChild()
{
    say("armed %d", int(crashFilterStillArmed()));
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction other {
        };
        other.sa_sigaction = otherSignalHandler;
        other.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&other.sa_mask);
        sigaction(sig, &other, nullptr);
        const bool afterReplace = crashFilterStillArmed();
        const bool askedAgain = crashFilterStillArmed();
        rearmCrashFilter();
        say("signal %d %d %d %d", sig, int(afterReplace), int(askedAgain),
            int(crashFilterStillArmed()));
    }
    std::set_terminate([] { std::_Exit(3); });
    const bool afterReplace = crashFilterStillArmed();
    rearmCrashFilter();
    say("terminate %d %d", int(afterReplace), int(crashFilterStillArmed()));
    const qint64 writer = crashDumpWriterProcessId();
    installCrashHandlers(qEnvironmentVariable("ZOMO_CRASH_FOLDER"));
    say("same writer %d", int(writer > 0 && writer == crashDumpWriterProcessId()));
}

QByteArray linkTarget(const QString &link)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

QStringList openFilesOf(qint64 pid)
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files << fd + QLatin1Char(' ') + QFile::decodeName(linkTarget(fds.filePath(fd)));
    return files;
}

void showWriterInChild(const QString &folder)
{
    // Stands for the single-instance lock: held, and inherited by any child of the program.
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/held.lock"));
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR, 0644);
    ::flock(lock, LOCK_EX);
    installCrashHandlers(folder);
    const qint64 writer = crashDumpWriterProcessId();
    say("writer %lld", static_cast<long long>(writer));
    // The writer drops what it inherited right after the fork; give it a moment to get there.
    // A listing taken while it closes shows descriptors whose link is already gone (held.lock
    // among them, unnamed): only one with nothing above its channel and every link readable
    // counts as settled.
    const auto settled = [](const QStringList &files) {
        return std::all_of(files.begin(), files.end(), [](const QString &file) {
            const qsizetype space = file.indexOf(QLatin1Char(' '));
            return space > 0 && space + 1 < file.size() && file.left(space).toInt() <= 3;
        });
    };
    QStringList files = openFilesOf(writer);
    for (int i = 0; i < 500 && !settled(files); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        files = openFilesOf(writer);
    }
    for (const QString &file : files)
        say("fd %s", qPrintable(file));
    QFile comm(QStringLiteral("/proc/%1/comm").arg(writer));
    if (comm.open(QIODevice::ReadOnly))
        say("comm %s", comm.readAll().trimmed().constData());
    std::exit(0);
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

[[noreturn]] void runCrashChild(const QByteArray &mode)
{
    // Only our own dump is wanted, never a core from the kernel.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const QString folder = qEnvironmentVariable("ZOMO_CRASH_FOLDER");
    const QString kind = qEnvironmentVariable("ZOMO_CRASH_KIND");
    if (mode == "writer")
        showWriterInChild(folder);
    installCrashHandlers(folder);
    say("pid %d", int(::getpid()));
    if (mode == "probe") {
        say("threads %d", threadCount());
        crashProbe(kind);
    } else if (mode == "thread") {
        std::thread thread([kind] {
            armCrashStackForThisThread();
            say("thread %d", int(::gettid()));
            say("threads %d", threadCount());
            if (kind == QLatin1String("overflow"))
                overflowStack(0);
            else
                crashProbe(kind);
        });
        thread.join();
    } else if (mode == "filter") {
        checkFilterInChild();
    }
    std::exit(0);
}

const bool g_crashChildRan = [] {
    if (const char *mode = std::getenv("ZOMO_CRASH_CHILD"))
        runCrashChild(mode);
    return false;
}();

struct ChildRun {
    int pid = 0;
    int termSignal = 0;
    int exitCode = -1;
    QByteArray output;

    // The value of a "key value" line the child printed.
    QByteArray value(const QByteArray &key) const
    {
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith(key + ' '))
                return line.mid(key.size() + 1);
        return {};
    }
};

ChildRun runChild(const QByteArray &mode, const QString &folder, const QByteArray &kind = {})
{
    std::vector<QByteArray> variables;
    for (char **entry = environ; *entry; ++entry)
        if (!QByteArray(*entry).startsWith("ZOMO_CRASH_"))
            variables.emplace_back(*entry);
    variables.push_back("ZOMO_CRASH_CHILD=" + mode);
    variables.push_back("ZOMO_CRASH_FOLDER=" + QFile::encodeName(folder));
    variables.push_back("ZOMO_CRASH_KIND=" + kind);
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    ChildRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    UniqueFd readEnd(out[0]);
    UniqueFd writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    char exe[] = "/proc/self/exe";
    char *argv[] = {exe, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (spawned != 0)
        return run;
    run.pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd reading{readEnd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&reading, 1, int(left.count())) == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, n);
    }
    readEnd.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        run.termSignal = WTERMSIG(status);
    else if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

struct CrashNote {
    QString stamp; // "20260101-000000-000"
    QString dumpPath;
    QStringList lines;
    unsigned code = 0;
    QString module;
    quint64 offset = 0;
    qint64 thread = 0;
};

// The one dump and the one note a crash left in the folder, the note taken apart.
CrashNote readCrash(const QString &folder)
{
    CrashNote crash;
    const QDir dir(folder);
    const QStringList dumps = dir.entryList({QStringLiteral("zomo-crash-*.dmp")}, QDir::Files);
    const QStringList notes = dir.entryList({QStringLiteral("zomo-crash-*.txt")}, QDir::Files);
    EXPECT_EQ(dumps.size(), 1) << dumps.join(' ').toStdString();
    EXPECT_EQ(notes.size(), 1) << notes.join(' ').toStdString();
    if (dumps.size() != 1 || notes.size() != 1)
        return crash;
    const QRegularExpression name(QStringLiteral("^zomo-crash-(\\d{8}-\\d{6}-\\d{3})\\.dmp$"));
    const QRegularExpressionMatch nameMatch = name.match(dumps.first());
    EXPECT_TRUE(nameMatch.hasMatch()) << dumps.first().toStdString();
    crash.stamp = nameMatch.captured(1);
    EXPECT_EQ(notes.first(), dumps.first().chopped(4) + QStringLiteral(".txt"));
    crash.dumpPath = dir.filePath(dumps.first());

    QFile note(dir.filePath(notes.first()));
    EXPECT_TRUE(note.open(QIODevice::ReadOnly));
    const QByteArray text = note.readAll();
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains('\r'));
    crash.lines = QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(crash.lines.size(), 3) << text.toStdString();
    if (crash.lines.size() != 3)
        return crash;
    const QRegularExpression second(
        QStringLiteral("^code 0x([0-9A-F]{8}) at (.+)\\+0x([0-9A-F]+) \\(thread (\\d+)\\)$"));
    const QRegularExpressionMatch match = second.match(crash.lines[1]);
    EXPECT_TRUE(match.hasMatch()) << crash.lines[1].toStdString();
    crash.code = match.captured(1).toUInt(nullptr, 16);
    crash.module = match.captured(2);
    crash.offset = match.captured(3).toULongLong(nullptr, 16);
    crash.thread = match.captured(4).toLongLong();
    return crash;
}

QString expectedFirstLine(const QString &stamp)
{
    // "20260101-000000-000" -> "2026-01-01 00:00:00"
    return QStringLiteral("ZOMO %1 crashed %2-%3-%4 %5:%6:%7")
        .arg(QLatin1String(ZM_VERSION), stamp.mid(0, 4), stamp.mid(4, 2), stamp.mid(6, 2),
             stamp.mid(9, 2), stamp.mid(11, 2), stamp.mid(13, 2));
}

// The dump is a core of the crashed process: the crashing thread first, with the signal, every
// thread's registers, the process notes, and its stack in the file.
void expectCoreOfCrash(const CoreFile &core, qint64 crashedThread, std::size_t threadCount,
                       int signal, unsigned signalCode)
{
    ASSERT_TRUE(core.valid);
    EXPECT_EQ(core.header.e_type, ET_CORE);
    EXPECT_EQ(core.noteSegments, 1);
    ASSERT_EQ(core.threads.size(), threadCount);
    EXPECT_EQ(core.threads[0].pr_pid, crashedThread);
    EXPECT_EQ(core.threads[0].pr_cursig, signal);
    EXPECT_EQ(core.floatRegisterSets, int(threadCount));
    EXPECT_TRUE(core.hasProcessInfo);
    EXPECT_TRUE(core.hasAuxv);
    EXPECT_FALSE(core.files.empty());
    EXPECT_GT(core.loads.size(), 10u);
    // An overflowed stack pointer sits in the guard page, below the stack's last frame.
    const std::uint64_t reach = signalCode == zmCrashCodeStackOverflow ? 8192 : 0;
    for (const elf_prstatus &thread : core.threads) {
        const std::uint64_t sp = CoreFile::stackPointer(thread);
        EXPECT_TRUE(core.dumps(sp) || (thread.pr_pid == crashedThread && core.dumps(sp + reach)))
            << "thread " << thread.pr_pid;
    }
}

// Where crashProbe lies in its library: [first, last) offsets from the library's base.
struct CodeRange {
    QString library;
    quint64 first = 0;
    quint64 last = 0;
};

CodeRange crashProbeRange()
{
    CodeRange range;
    Dl_info info{};
    void *symbolEntry = nullptr;
    void *address = reinterpret_cast<void *>(&crashProbe);
    if (dladdr1(address, &info, &symbolEntry, RTLD_DL_SYMENT) == 0 || !symbolEntry)
        return range;
    const auto *symbol = static_cast<const ElfW(Sym) *>(symbolEntry);
    if (!symbol)
        return range;
    range.library = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
    range.first = quint64(static_cast<char *>(address) - static_cast<char *>(info.dli_fbase));
    range.last = range.first + symbol->st_size;
    return range;
}

struct ProbeCase {
    const char *kind;
    int signal;
    unsigned code;
    const char *module; // start of the file name of the module named in the note
    bool faultContext;  // the dump's first thread shows the faulting instruction
    bool faultsInProbe; // the crash address lies in crashProbe itself
};

void PrintTo(const ProbeCase &probe, std::ostream *out)
{
    *out << probe.kind;
}

class CrashProbeTest : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(CrashProbeTest, LeavesADumpAndANoteAndDiesByTheSignal)
{
    const ProbeCase &probe = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto started = std::chrono::steady_clock::now();
    const ChildRun run = runChild("probe", folder.path(), probe.kind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.termSignal, probe.signal) << run.output.toStdString();

    const CrashNote crash = readCrash(folder.path());
    ASSERT_EQ(crash.lines.size(), 3);
    EXPECT_EQ(crash.lines[0], expectedFirstLine(crash.stamp));
    EXPECT_EQ(crash.code, probe.code) << crash.lines[1].toStdString();
    EXPECT_TRUE(QFileInfo(crash.module).fileName().startsWith(QLatin1String(probe.module)))
        << crash.lines[1].toStdString();
    EXPECT_EQ(crash.thread, run.pid);
    EXPECT_EQ(crash.lines[2], QStringLiteral("dump written"));

    // The dump holds the program's memory: the owner alone may read it.
    EXPECT_EQ(QFileInfo(crash.dumpPath).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());

    const CoreFile core = CoreFile::read(crash.dumpPath);
    expectCoreOfCrash(core, run.pid, std::size_t(run.value("threads").toInt()), probe.signal,
                      probe.code);
    EXPECT_EQ(core.hasSignalInfo, probe.faultContext);
    if (probe.faultContext && !core.threads.empty()) {
        // The note's module and offset, the mapped-files note and the registers agree.
        const quint64 base = core.loadBase(QFile::encodeName(crash.module));
        ASSERT_NE(base, 0u);
        EXPECT_EQ(CoreFile::instructionPointer(core.threads[0]), base + crash.offset);
    }
    if (probe.faultsInProbe) {
        const CodeRange range = crashProbeRange();
        ASSERT_FALSE(range.library.isEmpty());
        EXPECT_EQ(QFileInfo(crash.module).canonicalFilePath(), range.library);
        EXPECT_GE(crash.offset, range.first);
        EXPECT_LT(crash.offset, range.last);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashProbeTest,
                         ::testing::Values(ProbeCase{"abort", SIGABRT, zmCrashCodeAbort, "libc.so",
                                                     true, false},
                                           ProbeCase{"throw", SIGABRT, zmCrashCodeCppException,
                                                     "libstdc++.so", false, false},
                                           ProbeCase{"segv", SIGSEGV, zmCrashCodeAccessViolation,
                                                     "libzm_platform_crash.so", true, true}),
                         [](const auto &info) { return std::string(info.param.kind); });

TEST(CrashDump, GdbShowsTheProbeInTheBacktrace)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        GTEST_SKIP() << "gdb is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    runChild("probe", folder.path(), "segv");
    const CrashNote crash = readCrash(folder.path());
    ASSERT_FALSE(crash.dumpPath.isEmpty());

    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-iex"),
                         QStringLiteral("set debuginfod enabled off"), QStringLiteral("-ex"),
                         QStringLiteral("bt"),
                         QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), crash.dumpPath});
    ASSERT_TRUE(debugger.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(debugger.readAll());
    EXPECT_TRUE(output.contains(QLatin1String("SIGSEGV"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("#0 .*crashProbe"))))
        << output.toStdString();
}

struct ThreadCase {
    const char *name;
    const char *kind;
    unsigned code;
};

void PrintTo(const ThreadCase &cause, std::ostream *out)
{
    *out << cause.name;
}

class SecondThreadCrashTest : public ::testing::TestWithParam<ThreadCase>
{
};

TEST_P(SecondThreadCrashTest, IsDumpedWithEveryThread)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ChildRun run = runChild("thread", folder.path(), GetParam().kind);
    EXPECT_EQ(run.termSignal, SIGSEGV) << run.output.toStdString();
    const qint64 thread = run.value("thread").toLongLong();
    ASSERT_GT(thread, 0) << run.output.toStdString();
    EXPECT_NE(thread, run.pid);

    const CrashNote crash = readCrash(folder.path());
    ASSERT_EQ(crash.lines.size(), 3);
    EXPECT_EQ(crash.code, GetParam().code) << crash.lines[1].toStdString();
    EXPECT_EQ(crash.thread, thread);
    EXPECT_EQ(crash.lines[2], QStringLiteral("dump written"));

    const CoreFile core = CoreFile::read(crash.dumpPath);
    const int threads = run.value("threads").toInt();
    ASSERT_GE(threads, 2);
    expectCoreOfCrash(core, thread, std::size_t(threads), SIGSEGV, GetParam().code);
    EXPECT_TRUE(
        std::any_of(core.threads.begin(), core.threads.end(),
                    [&run](const elf_prstatus &status) { return status.pr_pid == run.pid; }));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SecondThreadCrashTest,
    ::testing::Values(ThreadCase{"badWrite", "segv", zmCrashCodeAccessViolation},
                      ThreadCase{"stackOverflow", "overflow", zmCrashCodeStackOverflow}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CrashHandlers, FilterCheckSeesAReplacedHandlerAndRearmingRestoresIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ChildRun run = runChild("filter", folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.value("armed"), "1");
    // Replaced: false; asking again changes nothing: false; re-armed: true.
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        EXPECT_EQ(run.value("signal " + QByteArray::number(sig)), "0 0 1") << "signal " << sig;
    }
    EXPECT_EQ(run.value("terminate"), "0 1");
    EXPECT_EQ(run.value("same writer"), "1");
}

TEST(CrashHandlers, WriterHoldsOnlyItsChannelAndLeavesWithTheProgram)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ChildRun run = runChild("writer", folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const qint64 writer = run.value("writer").toLongLong();
    ASSERT_GT(writer, 0);
    EXPECT_EQ(run.value("comm"), "zomo-crashdump");

    QStringList fds;
    for (const QByteArray &line : run.output.split('\n'))
        if (line.startsWith("fd "))
            fds << QString::fromLocal8Bit(line.mid(3));
    fds.sort();
    ASSERT_EQ(fds.size(), 4) << fds.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fds[0], QStringLiteral("0 /dev/null"));
    EXPECT_EQ(fds[1], QStringLiteral("1 /dev/null"));
    EXPECT_EQ(fds[2], QStringLiteral("2 /dev/null"));
    EXPECT_TRUE(fds[3].startsWith(QLatin1String("3 socket:"))) << fds[3].toStdString();

    // Gone, or a zombie left for whoever adopted it.
    const auto stillRunning = [writer] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(writer));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stillRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(stillRunning());
}

TEST(CrashHandlers, NothingIsArmedWithoutAFolder)
{
    installCrashHandlers(QString());
    installCrashHandlers(QStringLiteral("/nonexistent/zomo-log-folder"));
    EXPECT_EQ(crashDumpWriterProcessId(), 0);
    EXPECT_FALSE(crashFilterStillArmed());
    crashProbe(QString()); // no kind: returns
}

class PruneTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    void touch(const QString &name) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Dumps with notes stamped midnight of the 1st to the `days`th of January 2026.
    void makeDumps(int days) const
    {
        for (int day = 1; day <= days; ++day) {
            touch(stampName(day, "dmp"));
            touch(stampName(day, "txt"));
        }
    }

    static QString stampName(int day, const char *suffix)
    {
        return QStringLiteral("zomo-crash-202601%1-000000-000.%2")
            .arg(day, 2, 10, QLatin1Char('0'))
            .arg(QLatin1String(suffix));
    }

    QStringList entries() const
    {
        return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_folder;
};

TEST_F(PruneTest, KeepsTheNewestFiveWithTheirNotes)
{
    makeDumps(7);
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 5), 2);
    QStringList expected;
    for (int day = 3; day <= 7; ++day)
        expected << stampName(day, "dmp") << stampName(day, "txt");
    expected.sort();
    EXPECT_EQ(entries(), expected);
}

TEST_F(PruneTest, PassesOverADumpThatCannotBeDeleted)
{
    // On Linux a file's own mode does not stop its deletion (the folder's does, and not for
    // root); an entry of a dump's name that is not a file is what really resists.
    makeDumps(7);
    ASSERT_TRUE(QFile::remove(path(stampName(1, "dmp"))));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(stampName(1, "dmp")));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 5), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    const QStringList left = entries();
    EXPECT_EQ(left.filter(QStringLiteral(".dmp")).size(), 6);
    EXPECT_TRUE(QFileInfo(path(stampName(1, "dmp"))).isDir());
    // The note goes only with its dump.
    EXPECT_TRUE(QFileInfo::exists(path(stampName(1, "txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(stampName(2, "dmp"))));
    EXPECT_FALSE(QFileInfo::exists(path(stampName(2, "txt"))));
    for (int day = 3; day <= 7; ++day)
        EXPECT_TRUE(QFileInfo::exists(path(stampName(day, "dmp")))) << day;
}

TEST_F(PruneTest, LeavesOtherFilesAndLoneNotesAlone)
{
    makeDumps(5);
    touch(QStringLiteral("zomo-crash-20251231-000000-000.txt"));
    touch(QStringLiteral("zomo-0001.log"));
    touch(QStringLiteral("zomo-crash-20251231-000000-000.log"));
    const QStringList before = entries();
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 5), 0);
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 9), 0);
    EXPECT_EQ(entries(), before);

    touch(stampName(6, "dmp"));
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 5), 1);
    EXPECT_FALSE(QFileInfo::exists(path(stampName(1, "dmp"))));
    EXPECT_FALSE(QFileInfo::exists(path(stampName(1, "txt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("zomo-crash-20251231-000000-000.txt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("zomo-0001.log"))));
}

TEST_F(PruneTest, AnEmptyFolderPrunesNothing)
{
    EXPECT_EQ(pruneCrashDumps(m_folder.path(), 5), 0);
    EXPECT_EQ(pruneCrashDumps(path(QStringLiteral("missing")), 5), 0);
}

} // namespace
