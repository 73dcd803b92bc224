// Any datagram at the show sync port. The receive step reads it raw (where only a forged
// signature could pass) and, so that the reading behind the signature is reached, once more
// as the JSON text of a datagram signed with the show's key. What it admits is bounded.
#include "net/pairingcode.h"
#include "net/syncdatagrams.h"
#include "net/syncsequenceguard.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, 'K');
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHostAddress sender(QStringLiteral("198.18.0.2"));
    SyncSequenceGuard guard;
    const SyncReceipt raw = receiveSyncDatagram(bytes, sender, QStringLiteral("me"), key, guard, 0);
    if (raw.kind == SyncReceipt::Beacon || raw.kind == SyncReceipt::Clock)
        std::abort();
    const QByteArray signedForm = bytes + '|' + hmacSha256(key, bytes).toHex();
    const SyncReceipt r =
        receiveSyncDatagram(signedForm, sender, QStringLiteral("me"), key, guard, 0);
    if (r.kind == SyncReceipt::Beacon) {
        const SyncPeer p = readSyncBeacon(r.message);
        if (p.role < 0 || p.role > 3 || p.name.size() > 64 || p.show.size() > 128 ||
            p.displays.size() > 8 || (!p.masters.isEmpty() && p.masters.size() != 7) ||
            p.uiCommands.size() > 16 || p.nodeOutputs.size() > 32 || p.previewPort < 0 ||
            p.previewPort > 65535 || p.stateAge < 0 || p.stateAge > 10000 ||
            (p.speed != -1 && (p.speed < 0 || p.speed > 4)))
            std::abort();
        // The filters are idempotent: what was filtered once passes unchanged.
        if (sanitizeMachineStats(p.machineStats) != p.machineStats && !p.machineStats.isEmpty())
            std::abort();
        if (sanitizeMatrix(p.matrix) != p.matrix ||
            sanitizeUiCommands(p.uiCommands) != p.uiCommands ||
            sanitizeNodeOutputs(p.nodeOutputs) != p.nodeOutputs)
            std::abort();
    }
    // The same message again is a replay.
    if (r.kind == SyncReceipt::Beacon || r.kind == SyncReceipt::Clock) {
        const SyncReceipt again =
            receiveSyncDatagram(signedForm, sender, QStringLiteral("me"), key, guard, 1);
        if (again.kind != SyncReceipt::Dropped)
            std::abort();
    }
    return 0;
}
