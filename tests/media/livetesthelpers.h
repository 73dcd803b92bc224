#pragma once

#include <QMessageLogContext>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Collects the log lines of every thread while it lives.
class LiveLogCapture
{
public:
    LiveLogCapture() : m_previous(qInstallMessageHandler(&LiveLogCapture::handle))
    {
        std::lock_guard lock(mutex());
        lines().clear();
    }
    ~LiveLogCapture() { qInstallMessageHandler(m_previous); }
    LiveLogCapture(const LiveLogCapture &) = delete;
    LiveLogCapture &operator=(const LiveLogCapture &) = delete;

    int count(const QString &part) const
    {
        std::lock_guard lock(mutex());
        return int(lines().filter(part).size());
    }
    QStringList all() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard lock(mutex());
        lines().append(msg);
    }

    QtMessageHandler m_previous;
};

// Waits (yielding, without sleeping) until the condition holds or limitMs of real time passed.
inline bool eventually(const std::function<bool()> &condition, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Moves a manual live clock on by stepMs until the condition holds (at most limitMs real time),
// for threads that may be asleep on the clock when the test changes their device.
template <typename Clock>
bool pumpUntil(Clock &clock, const std::function<bool()> &condition, int stepMs = 5, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        clock.advance(stepMs);
        std::this_thread::yield();
    }
    return true;
}
