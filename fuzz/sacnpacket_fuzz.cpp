// Any UDP datagram at the sACN port: the reader never reads outside it, and a data packet it
// accepts builds again into one that reads the same.
#include "lighting/sacnpackets.h"
#include "lighting/sacnsourcestate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SacnDataPacket p = decodeSacnData(bytes);
    if (!p.ok)
        return 0;
    if (p.cid.size() != 16 || p.data.size() > bytes.size() - 126)
        std::abort();
    SacnSourceState state;
    state.accept(p.cid, p.priority, p.sequence, p.terminated, 0);
    // The merge keeps at most one universe of it.
    const QByteArray kept = p.data.left(512);
    const QByteArray again = buildSacnData(p.universe, quint8(p.sequence), quint8(p.priority), p.cid,
                                           QStringLiteral("ZOMO"), kept, 0, p.terminated);
    const SacnDataPacket back = decodeSacnData(again);
    if (!back.ok || !back.hasDmx || back.universe != p.universe || back.cid != p.cid
        || back.terminated != p.terminated || back.data.left(kept.size()) != kept)
        std::abort();
    return 0;
}
