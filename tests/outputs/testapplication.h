#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <memory>

// The one widget application of the test binary, made on first use and destroyed by a global
// test environment before main returns (Qt's own statics are gone by static destruction time).
inline QApplication *outputsTestApplication()
{
    struct Holder : ::testing::Environment {
        std::unique_ptr<QApplication> app;
        void TearDown() override { app.reset(); }
    };
    static Holder *holder = [] {
        auto owned = std::make_unique<Holder>();
        Holder *raw = owned.get();
        ::testing::AddGlobalTestEnvironment(owned.release()); // gtest owns environments
        return raw;
    }();
    static int argc = 1;
    static char name[] = "test_outputs";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        holder->app = std::make_unique<QApplication>(argc, argv);
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handler)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static bool has(const char *text)
    {
        for (const QString &l : lines())
            if (l.contains(QLatin1String(text)))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        lines().append(text);
    }
    QtMessageHandler m_previous;
};
