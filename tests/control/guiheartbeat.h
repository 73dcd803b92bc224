#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

// A timer on the GUI thread that beats every millisecond and keeps the longest gap between two
// beats, less the time the thread sat ready in the kernel's run queue: what remains is work or
// waiting of the thread itself (a stall of the interface), not a busy machine's scheduling.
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
        m_longestMs = 0;
        m_beats = 0;
        m_last = Clock::now();
        m_lastQueuedNs = runQueueNs();
        m_timer.start();
    }
    void stop()
    {
        beat();
        m_timer.stop();
        releaseLog();
    }
    ~GuiHeartbeat() { releaseLog(); }

    double longestStallMs() const { return m_longestMs; }
    int beats() const { return m_beats; }

private:
    using Clock = std::chrono::steady_clock;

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
        h.previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                               const QString &text) {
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

    // Nanoseconds this thread has waited for a processor so far (0 where the kernel keeps no
    // scheduler statistics).
    static long long runQueueNs()
    {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }

    void beat()
    {
        const Clock::time_point now = Clock::now();
        const long long queued = runQueueNs();
        const double gapMs = std::chrono::duration<double, std::milli>(now - m_last).count() -
                             double(queued - m_lastQueuedNs) / 1e6;
        m_longestMs = std::max(m_longestMs, gapMs);
        m_last = now;
        m_lastQueuedNs = queued;
        ++m_beats;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    long long m_lastQueuedNs = 0;
    double m_longestMs = 0;
    int m_beats = 0;
};
