// A node's ArtPollReply as discovery reads it: the reader never reads outside the datagram, takes
// only the fields the datagram has room for, and what it takes builds again into a reply that
// reads back the same.
#include "lighting/artnetpackets.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Most inputs are given the reply's header, so the fuzzer spends its time in the fields.
    if (bytes.size() >= 10 && (bytes.at(0) & 1)) {
        bytes.replace(0, 8, QByteArray("Art-Net\0", 8));
        bytes[8] = 0x00;
        bytes[9] = 0x21;
    }
    const ArtPollReplyInfo info = decodeArtPollReply(bytes);
    if (!info.ok)
        return 0;
    const qsizetype n = bytes.size();
    if (n < 20 || (n < 22 && info.oem != 0) || (n < 26 && info.esta != 0) ||
        (n < 44 && !info.shortName.isEmpty()) || (n < 108 && !info.longName.isEmpty()) ||
        (n < 172 && !info.nodeReport.isEmpty()) || (n < 174 && info.ports != 0) ||
        (n < 201 && info.style != 0))
        std::abort();
    if (info.shortName.size() > 18 || info.longName.size() > 64 || info.nodeReport.size() > 64 ||
        info.oem > 0xFFFF || info.esta > 0xFFFF || info.ports > 255 || info.style > 255)
        std::abort();
    ArtPollReplyFields fields;
    fields.ipv4 = info.ipv4;
    fields.mac = info.mac;
    fields.oemCode = quint16(info.oem);
    fields.estaCode = quint16(info.esta);
    fields.versionText = QStringLiteral("1.0.0");
    const ArtPollReplyInfo again = decodeArtPollReply(buildArtPollReply(fields));
    if (!again.ok || again.ipv4 != info.ipv4 || again.oem != info.oem || again.esta != info.esta ||
        (n >= 207 && again.mac != info.mac))
        std::abort();
    return 0;
}
