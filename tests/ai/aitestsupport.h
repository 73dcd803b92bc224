#pragma once

#include "tests/ai/faketimersource.h"
#include "tests/core/coretestapp.h"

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

inline void ensureAiTestApp()
{
    ensureCoreTestApp("test_ai");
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
