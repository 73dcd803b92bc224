#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

// A timer on the GUI thread that beats every millisecond and keeps the longest gap between two
// beats, less the time the thread sat ready in the kernel's run queue: what remains is work or
// waiting of the thread itself (a stall of the interface), not a busy machine's scheduling.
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
    }

    double longestStallMs() const { return m_longestMs; }
    int beats() const { return m_beats; }

private:
    using Clock = std::chrono::steady_clock;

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
