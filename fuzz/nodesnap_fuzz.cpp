// Any datagram at the master's node preview port, raw and as the JSON text of a datagram signed
// with the show's key: a picture is taken only for outputs 0..63 and within 640 x 360.
#include "net/nodesnapdatagram.h"
#include "net/pairingcode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, 'K');
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    NodeSnapReplayTable replay;
    for (const QByteArray &d : {bytes, bytes + '|' + hmacSha256(key, bytes).toHex()}) {
        const NodeSnapReceipt r = readNodeSnapDatagram(d, QStringLiteral("master"), key, replay);
        if (r.output >= 0 &&
            (r.output >= nodeSnapOutputs || r.image.isNull() ||
             r.image.width() > nodeSnapMaxWidth || r.image.height() > nodeSnapMaxHeight))
            std::abort();
    }
    return 0;
}
