#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Collects the process's log messages while it lives (tests run one at a time).
class LogCapture
{
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handler); instance() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }

    QStringList lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int count(const QString &fragment)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    bool has(const QString &line) { return lines().contains(line); }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *c = instance()) {
            std::lock_guard lock(c->m_mutex);
            c->m_lines.append(message);
        }
    }

    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QStringList m_lines;
};

// Polls a condition that another thread makes true; false when it did not within the limit.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps bytes a test reads as a seed of the fuzzer entry's corpus (build/fuzz-corpus/<entry>/)
// when the test runs under ctest.
inline void keepMediaFuzzSeed(const char *entry, const QByteArray &bytes)
{
    const QString root = qEnvironmentVariable("ZOMO_TEST_BINARY_DIR");
    if (root.isEmpty())
        return;
    const QString dir = root + QStringLiteral("/fuzz-corpus/") + QLatin1String(entry);
    QDir().mkpath(dir);
    QFile seed(dir + QLatin1Char('/') +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(bytes);
}
