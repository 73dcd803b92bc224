// Any UDP datagram at the OSC port: the parser never reads outside it, never recurses without
// end, and what it delivers encodes again.
#include "control/osccodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<OscMessage> messages = decodeOscPacket(bytes);
    for (const OscMessage &m : messages) {
        if (!m.address.startsWith(QLatin1Char('/')))
            std::abort();
        const QByteArray again = encodeOscMessage(m.address, m.args);
        if (again.isEmpty() || again.size() % 4 != 0)
            std::abort();
        oscMessageText(m.address, m.args);
    }
    return 0;
}
