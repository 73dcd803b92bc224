#pragma once

#include "ai/aitimer.h"
#include "ai/aitimersource.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The one application object of the AI tests (sockets need one). It ends with the test run, before
// static destruction, so that nothing of Qt outlives it.
class AiTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QCoreApplication> &holder()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmAiTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new AiTestAppEnvironment), true);

inline void ensureAiTestApp()
{
    auto &app = AiTestAppEnvironment::holder();
    if (!app && !QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_ai";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
}

// Runs the event loop until `done` holds; false when it did not within `timeoutMs`. Only a bound
// on a wait for socket events, never a measured delay.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A clock that moves only when the test says so.
class FakeTimerSource : public AiTimerSource
{
public:
    class Timer : public AiTimer
    {
    public:
        explicit Timer(FakeTimerSource *source) : m_source(source) {}
        ~Timer() override { std::erase(m_source->m_timers, this); }
        void start(int ms) override
        {
            m_interval = ms;
            m_due = m_source->m_now + ms;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }
        int interval() const override { return m_interval; }
        qint64 due() const { return m_due; }
        void fire()
        {
            m_active = false;
            if (onTimeout)
                onTimeout();
        }

    private:
        FakeTimerSource *m_source;
        int m_interval = 0;
        qint64 m_due = 0;
        bool m_active = false;
    };

    std::unique_ptr<AiTimer> makeTimer() override
    {
        auto t = std::make_unique<Timer>(this);
        m_timers.push_back(t.get());
        return t;
    }

    // Moves the clock on, firing every timer that falls due, earliest first.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers)
                if (t->isActive() && t->due() <= end && (!next || t->due() < next->due()))
                    next = t;
            if (!next)
                break;
            m_now = next->due();
            next->fire();
        }
        m_now = end;
    }
    qint64 now() const { return m_now; }
    int activeCount() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](Timer *t) { return t->isActive(); }));
    }

private:
    friend class Timer;
    qint64 m_now = 0;
    std::vector<Timer *> m_timers;
};

// Keeps one input as a seed of a fuzz entry's corpus (build/fuzz-corpus/<entry>/).
inline void keepFuzzSeed(const char *entry, const QByteArray &bytes)
{
#ifdef ZM_FUZZ_CORPUS_DIR
    const QString dir = QStringLiteral(ZM_FUZZ_CORPUS_DIR "/") + QLatin1String(entry);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') +
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
#else
    (void)entry;
    (void)bytes;
#endif
}

// Collects the run log's lines while alive.
class RunLogCapture
{
public:
    RunLogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (instance())
                instance()->lines.append(msg);
        });
    }
    ~RunLogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    bool contains(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }
    QStringList lines;

private:
    static RunLogCapture *&instance()
    {
        static RunLogCapture *p = nullptr;
        return p;
    }
    QtMessageHandler m_previous = nullptr;
};
