// Any UDP datagram at the Art-Net port: the reader never reads outside it, keeps the Length rule,
// and what it reads builds again into a well-formed packet.
#include "lighting/artnetpackets.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ArtNetDatagram d = decodeArtNet(bytes);
    if (d.kind == ArtNetDatagram::Dmx) {
        if (d.data.size() > d.length || d.data.size() > bytes.size() - 18 || d.universe > 0xFFFF)
            std::abort();
        // The merge keeps at most one universe of it.
        const QByteArray kept = d.data.left(512);
        const QByteArray again = buildArtDmx(d.universe & 0x7FFF, 1, kept);
        const ArtNetDatagram back = decodeArtNet(again);
        if (again.size() != artDmxSize || back.kind != ArtNetDatagram::Dmx
            || back.data.left(kept.size()) != kept)
            std::abort();
    }
    const ArtPollReplyInfo info = decodeArtPollReply(bytes);
    if (info.ok != (d.kind == ArtNetDatagram::PollReply))
        std::abort();
    if (info.shortName.size() > 18 || info.longName.size() > 64 || info.nodeReport.size() > 64)
        std::abort();
    return 0;
}
