// Any bytes on a tool server connection: the framing never reads outside the buffer, always
// consumes what it frames, and every framed body goes through the JSON-RPC decoder and back out
// as a reply that parses again.
#include "ai/httpframing.h"
#include "ai/jsonrpccodec.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    const HttpGate gates[] = {{false, {}}, {false, "tok"}, {true, "tok"}};
    const HttpGate &gate = gates[size % 3];
    for (int guard = 0; guard < 10000; ++guard) {
        const HttpFrame f = frameHttpRequest(buffer, gate);
        if (f.kind == HttpFrameKind::NeedMore || f.kind == HttpFrameKind::Reject) {
            if (f.kind == HttpFrameKind::Reject && (f.status < 400 || f.status > 431 || f.body.isEmpty()))
                std::abort();
            break;
        }
        if (f.consumed <= 0 || f.consumed > buffer.size())
            std::abort();
        if (f.kind == HttpFrameKind::Request) {
            const JsonRpcRequest r = decodeJsonRpc(f.body);
            const QByteArray reply = r.ok ? jsonRpcError(r, -32601, QStringLiteral("method not found: ") + r.method)
                                          : jsonRpcParseError();
            if (!QJsonDocument::fromJson(reply).isObject())
                std::abort();
            toolCallArguments(r.params);
            isLocalOrigin(httpHeaderValue(f.head, "origin"));
        }
        buffer.remove(0, f.consumed);
    }
    return 0;
}
