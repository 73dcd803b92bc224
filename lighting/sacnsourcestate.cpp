#include "lighting/sacnsourcestate.h"

bool SacnSourceState::accept(const QByteArray &packetCid, int packetPriority, int sequence,
                             bool terminated, qint64 now)
{
    const bool owned = !cid.isEmpty() && now - lastSeen <= holdMs;
    if (terminated) {
        if (packetCid == cid)
            *this = SacnSourceState{};
        return false;
    }
    if (!owned) {
        cid = packetCid;
    } else if (packetCid == cid) {
        // A repeat, or a packet up to 19 behind that arrived late.
        if (lastSequence >= 0 && ((sequence - lastSequence + 19) & 0xFF) <= 19)
            return false;
    } else {
        if (priority >= packetPriority)
            return false;
        cid = packetCid;
    }
    priority = packetPriority;
    lastSequence = sequence;
    lastSeen = now;
    return true;
}
