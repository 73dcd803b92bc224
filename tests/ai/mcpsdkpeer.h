#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// The MCP SDK's own TypeScript client (installed by scripts/setup under tests/ai/mcpsdk), run
// against a tool server of the test on loopback. It prints one JSON line per step.
struct McpSdkPeerRun {
    QList<QJsonObject> lines;
    int exitCode = -1;
    QJsonObject step(const QString &name, int nth = 0) const
    {
        for (const QJsonObject &l : lines)
            if (l.value("step").toString() == name && nth-- == 0)
                return l;
        return {};
    }
};

inline QString mcpSdkDir()
{
    return QStringLiteral(ZM_SOURCE_DIR "/tests/ai/mcpsdk");
}

inline bool mcpSdkInstalled()
{
    return !QStandardPaths::findExecutable("node").isEmpty() &&
           QFileInfo::exists(mcpSdkDir() + "/node_modules/@modelcontextprotocol/sdk/package.json");
}

// Runs the client to its end: `token` and `origin` ("-" for none), then tool calls written
// name=argumentsJson. `whileRunning` is called as the event loop turns (to allow or deny).
inline McpSdkPeerRun runMcpSdkPeer(int port, const QString &token, const QString &origin,
                                   const QStringList &calls,
                                   const std::function<void()> &whileRunning = {})
{
    QProcess node;
    node.setWorkingDirectory(mcpSdkDir());
    node.start("node", QStringList{"client.mjs", QString::number(port), token, origin} + calls);
    EXPECT_TRUE(node.waitForStarted(10000));
    QDeadlineTimer deadline(60000);
    while (node.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (whileRunning)
            whileRunning();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(node.state(), QProcess::NotRunning) << "the client did not end within 60 s";
    McpSdkPeerRun out;
    out.exitCode = node.exitCode();
    for (const QByteArray &line : node.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out.lines.append(QJsonDocument::fromJson(line).object());
    const QByteArray err = node.readAllStandardError();
    if (!err.isEmpty())
        ADD_FAILURE() << err.left(2000).constData();
    return out;
}
