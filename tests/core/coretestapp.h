#pragma once

#include <QByteArray>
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

// The one core application object of a test binary without a GUI (sockets, timers, QProcess and
// queued signals need one). It ends with the test run, before static destruction, so that nothing
// of Qt outlives it.
class CoreTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QCoreApplication> &holder()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmCoreTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new CoreTestAppEnvironment), true);

// Makes the application on first use, named after the test binary; nothing when one exists.
inline void ensureCoreTestApp(const char *binaryName)
{
    auto &app = CoreTestAppEnvironment::holder();
    if (app || QCoreApplication::instance())
        return;
    static QByteArray name;
    name = binaryName;
    static int argc = 1;
    static char *argv[] = {name.data(), nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    // The tests' own sockets talk to loopback only: no system proxy lookup.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// Runs the event loop until `done` holds; false when it did not within `timeoutMs`. Only a bound
// on a wait for events, never a measured delay.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A short local loop: events are handled while waiting, and threads get the processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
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
