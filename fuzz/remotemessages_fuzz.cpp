// Anything a phone or another device on the network sends to the remote port: the bytes are
// read as an HTTP head, as a run of WebSocket frames and as messages of a trusted and of an
// untrusted connection. Nothing reads outside the input, and what is decoded keeps its bounds.
#include "control/remoteprotocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const HttpHead head = parseHttpHead(bytes);
    for (auto it = head.headers.cbegin(); it != head.headers.cend(); ++it)
        if (it.key() != it.key().trimmed().toLower() || it.value() != it.value().trimmed())
            std::abort();
    QByteArray buffer = bytes;
    for (;;) {
        WsFrame f;
        const WsRead r = readClientFrame(buffer, &f);
        if (r != WsRead::Frame)
            break;
        if (f.consumed <= 0 || f.consumed > buffer.size() || quint64(f.payload.size()) > kRemoteMaxFrame)
            std::abort();
        buffer.remove(0, f.consumed);
        for (bool trusted : {false, true}) {
            const PhoneMessage m = decodePhoneMessage(f.payload, trusted);
            if (!trusted && m.kind > PhoneMessage::Pin)
                std::abort();
            if (m.kind == PhoneMessage::Event && (m.value < 0 || m.value > 127 || m.id < 1))
                std::abort();
            if (m.kind == PhoneMessage::Generate && (m.value < 0 || m.value > 63))
                std::abort();
            if (m.kind == PhoneMessage::Name && (m.text.isEmpty() || m.text.size() > 40))
                std::abort();
        }
    }
    for (bool trusted : {false, true})
        decodePhoneMessage(bytes, trusted);
    return 0;
}
