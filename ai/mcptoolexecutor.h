#pragma once

#include <QString>

class McpServer;

// Runs the tool server's tool calls in C++. Before returning it answers the call with
// McpServer::toolResult or holds it with McpServer::deferResult; a call neither answered nor
// held gets the "tool handler unavailable" error.
class McpToolExecutor
{
public:
    virtual ~McpToolExecutor() = default;
    virtual void execTool(McpServer &server, const QString &reqId, const QString &name,
                          const QString &argsJson) = 0;
};
