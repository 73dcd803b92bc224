#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <glib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

// A timer on the GUI thread that beats every millisecond and keeps the longest gap between two
// beats, less the time the thread was not working:
// - asleep in its event loop's wait (any event ends that wait at once, so a wait that oversleeps
//   its timeout on a loaded machine hid nothing from the interface);
// - ready in the kernel's run queue, outside that wait (a busy machine's scheduling);
// - in a gap where it never blocked outside that wait, the time it neither ran nor queued: as far
//   as the kernel knows it was running, and its processor clock did not count the time, so the
//   virtual machine's host took the processor (seen here for up to 50 ms under heavy load).
// What remains is work or blocking of the thread itself: a stall of the interface. Stop it before
// the test joins its own threads: that join is the test's wait, not the interface's.
// While it beats, log lines are held in memory and handed on at stop: a test runner slow to drain
// its output pipe would otherwise block the thread in write() and read as a stall.
class GuiHeartbeat
{
public:
    GuiHeartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }

    void start()
    {
        holdLog();
        watchTheLoopsWait();
        m_longest = {};
        m_beats = 0;
        m_lastNs = nowNs();
        m_last = threadTimes();
        m_lastAsleep = {loopWait().asleep, loopWait().queuedAsleep, loopWait().blocksAsleep};
        m_timer.start();
    }
    void stop()
    {
        beat();
        m_timer.stop();
        releaseTheLoopsWait();
        releaseLog();
    }
    ~GuiHeartbeat()
    {
        releaseTheLoopsWait();
        releaseLog();
    }

    double longestStallMs() const { return m_longest.stallNs / 1e6; }
    // How much of the longest stall the thread ran on a processor.
    double longestStallOnCpuMs() const { return m_longest.onCpuNs / 1e6; }
    // How often the thread blocked outside the event loop's wait in the longest stall.
    long long longestStallBlocks() const { return m_longest.blocks; }
    int beats() const { return m_beats; }
    // The longest stall and where its time went, for a failure message.
    std::string describeLongest() const
    {
        char text[360];
        std::snprintf(text, sizeof text,
                      "the interface thread stalled %.1f ms between two beats: %.1f ms of it on a "
                      "processor, and it blocked %lld times outside the event loop's wait (%.1f "
                      "ms of the gap asleep in that wait, %.1f ms in the run queue and %.1f ms "
                      "taken by the host were left out; %d beats)",
                      m_longest.stallNs / 1e6, m_longest.onCpuNs / 1e6, m_longest.blocks,
                      m_longest.asleepNs / 1e6, m_longest.queuedNs / 1e6, m_longest.takenNs / 1e6,
                      m_beats);
        return text;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Nanoseconds this thread has run on a processor (its CPU-time clock, exact at the call) and
    // waited in the run queue so far (0 where the kernel keeps no scheduler statistics), and how
    // often it gave up the processor to wait.
    struct ThreadTimes {
        long long onCpuNs = 0;
        long long queuedNs = 0;
        long long blocks = 0;
    };
    static ThreadTimes threadTimes()
    {
        ThreadTimes t;
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0)
            t.blocks = usage.ru_nvcsw;
        timespec cpu{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            t.onCpuNs = (long long)cpu.tv_sec * 1'000'000'000 + cpu.tv_nsec;
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return t;
        char text[128] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            // The first field, time on a processor, is only brought up to date at the scheduler's
            // tick; the clock above is exact.
            char *end = nullptr;
            std::strtoll(text, &end, 10);
            t.queuedNs = std::strtoll(end, nullptr, 10);
        }
        return t;
    }
    static long long nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }

    // Time the thread spent inside the event loop's poll, and the part of it in the run queue
    // (already inside the sleep, so not to be taken out twice). Glib's main context is the GUI
    // thread's event loop; its poll function is the wait itself, with nothing dispatched inside.
    struct LoopWait {
        GMainContext *context = nullptr;
        GPollFunc previous = nullptr;
        long long asleep = 0;
        long long queuedAsleep = 0;
        long long blocksAsleep = 0;
    };
    static LoopWait &loopWait()
    {
        static LoopWait wait;
        return wait;
    }
    static gint timedPoll(GPollFD *fds, guint count, gint timeoutMs)
    {
        LoopWait &w = loopWait();
        const long long from = nowNs();
        const ThreadTimes before = threadTimes();
        const gint result = w.previous(fds, count, timeoutMs);
        const ThreadTimes after = threadTimes();
        w.queuedAsleep += after.queuedNs - before.queuedNs;
        w.blocksAsleep += after.blocks - before.blocks;
        w.asleep += nowNs() - from;
        return result;
    }
    static void watchTheLoopsWait()
    {
        LoopWait &w = loopWait();
        const QAbstractEventDispatcher *dispatcher =
            QAbstractEventDispatcher::instance(QThread::currentThread());
        // Only Qt's glib dispatcher of the application's thread waits in the default context;
        // with any other the heartbeat leaves nothing out (stricter, never laxer).
        if (w.context || !dispatcher || !dispatcher->inherits("QEventDispatcherGlib") ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        w.context = g_main_context_default();
        w.previous = g_main_context_get_poll_func(w.context);
        g_main_context_set_poll_func(w.context, &timedPoll);
    }
    static void releaseTheLoopsWait()
    {
        LoopWait &w = loopWait();
        if (!w.context)
            return;
        g_main_context_set_poll_func(w.context, w.previous);
        w.context = nullptr;
    }

    struct HeldLine {
        QtMsgType type;
        QString text;
    };
    struct LogHold {
        std::mutex mutex;
        QList<HeldLine> lines;
        QtMessageHandler previous = nullptr;
        bool active = false;
    };
    static LogHold &logHold()
    {
        static LogHold hold;
        return hold;
    }
    static void holdLog()
    {
        LogHold &h = logHold();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.active)
            return;
        h.active = true;
        h.previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                LogHold &held = logHold();
                std::lock_guard<std::mutex> l(held.mutex);
                held.lines.append({type, text});
            });
    }
    static void releaseLog()
    {
        LogHold &h = logHold();
        QList<HeldLine> lines;
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            if (!h.active)
                return;
            h.active = false;
            lines.swap(h.lines);
            previous = h.previous;
        }
        qInstallMessageHandler(previous);
        const QMessageLogContext context;
        for (const HeldLine &line : std::as_const(lines)) {
            if (previous)
                previous(line.type, context, line.text);
            else
                std::fprintf(stderr, "%s\n", qUtf8Printable(line.text));
        }
    }

    struct Gap {
        long long stallNs = 0;
        long long onCpuNs = 0;
        long long asleepNs = 0;
        long long queuedNs = 0;
        long long takenNs = 0;
        long long blocks = 0;
    };

    void beat()
    {
        const long long now = nowNs();
        const ThreadTimes times = threadTimes();
        const LoopWait &w = loopWait();
        Gap gap;
        gap.asleepNs = w.asleep - m_lastAsleep.asleep;
        gap.queuedNs = (times.queuedNs - m_last.queuedNs) - (w.queuedAsleep - m_lastAsleep.queued);
        gap.onCpuNs = times.onCpuNs - m_last.onCpuNs;
        gap.blocks = (times.blocks - m_last.blocks) - (w.blocksAsleep - m_lastAsleep.blocks);
        gap.stallNs = (now - m_lastNs) - gap.asleepNs - gap.queuedNs;
        if (gap.blocks == 0 && gap.stallNs > gap.onCpuNs) {
            gap.takenNs = gap.stallNs - gap.onCpuNs;
            gap.stallNs = gap.onCpuNs;
        }
        if (gap.stallNs > m_longest.stallNs)
            m_longest = gap;
        m_lastNs = now;
        m_last = times;
        m_lastAsleep = {w.asleep, w.queuedAsleep, w.blocksAsleep};
        ++m_beats;
    }

    struct AsleepMark {
        long long asleep = 0;
        long long queued = 0;
        long long blocks = 0;
    };

    QTimer m_timer;
    long long m_lastNs = 0;
    ThreadTimes m_last;
    AsleepMark m_lastAsleep;
    Gap m_longest;
    int m_beats = 0;
};
