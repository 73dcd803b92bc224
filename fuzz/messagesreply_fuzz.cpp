// Any reply body of the model messages API: the reader never crashes, every tool call's
// arguments are one JSON object, and a reply with content keeps its text trimmed.
#include "ai/messagesreply.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const MessagesReply r = readMessagesReply(bytes);
    if (r.kind != MessagesReply::Kind::Content && (!r.toolCalls.isEmpty() || !r.text.isEmpty()))
        std::abort();
    if (r.text != r.text.trimmed())
        std::abort();
    for (const MessagesToolCall &call : r.toolCalls)
        if (!QJsonDocument::fromJson(call.argsJson.toUtf8()).isObject())
            std::abort();
    return 0;
}
