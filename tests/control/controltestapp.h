#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The one application object of the show-control tests (sockets and queued signals need one).
class ControlTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QCoreApplication> &holder()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmControlTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new ControlTestAppEnvironment), true);

inline void ensureControlTestApp()
{
    auto &app = ControlTestAppEnvironment::holder();
    if (!app && !QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_control";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        // The tests' own sockets talk to loopback only: no system proxy lookup.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
}

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it holds.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A short local loop: events are handled while waiting, and threads get the processor.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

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
