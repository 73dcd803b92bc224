// The tool server's fast road against the full decoder and writer: a request the fast reader
// takes must decode to the same call, and a reply written straight from an answer text must be
// byte for byte the full writer's, for any text (as UTF-8 and as raw UTF-16 units, so that lone
// surrogates come by too).
#include "ai/jsonrpccodec.h"
#include "ai/toolcallfastpath.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void sameReply(const QByteArray &idJson, const JsonRpcRequest &request, const QString &text)
{
    bool isError = false;
    const QByteArray fast = writeToolReplyFast(idJson, text, &isError);
    if (isError != toolAnswerIsError(text) ||
        fast != jsonRpcResult(request, toolCallResult(text, isError)))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto fast = readToolCallFast(bytes)) {
        const JsonRpcRequest full = decodeJsonRpc(bytes);
        if (!full.ok || full.notification || full.method != QLatin1String("tools/call") ||
            full.params.value(QStringLiteral("name")).toString() != fast->name ||
            toolCallArguments(full.params) != fast->argumentsJson)
            std::abort();
        sameReply(fast->idJson, full, fast->argumentsJson);
    }
    JsonRpcRequest numbered;
    numbered.ok = true;
    numbered.notification = false;
    numbered.id = QJsonValue(7);
    sameReply("7", numbered, QString::fromUtf8(bytes));
    sameReply("7", numbered, QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
