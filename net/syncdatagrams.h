#pragma once

#include "net/syncpeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class SyncSequenceGuard;

// The datagrams of the show sync port: one compact JSON object, "|" and the lower-case hex
// HMAC-SHA256 of the JSON bytes under the show-link key. Pure functions over bytes; any thread.

inline constexpr quint16 syncPort = 7700;
inline constexpr char syncGroup[] = "239.255.77.10";
inline constexpr int syncFormatVersion = 2;
inline constexpr int syncDatagramMin = 8;
inline constexpr int syncDatagramMax = 16464;
// A signed beacon longer than this goes without its matrix state.
inline constexpr int syncBeaconMax = 16384;
// Air flags whose change is announced at once: blackout, playing, something on air uncued.
inline constexpr int syncAirFlagsMask = 0x25;
inline constexpr int syncFlagPlaying = 4;

// The envelope of one signed message: the sender's run id, its counter and wall clock.
struct SyncEnvelope {
    QString runId;
    quint64 counter = 0;
    qint64 wallMs = 0;
};

// The message with the envelope added, signed under the key; empty without a key.
QByteArray signSyncMessage(QJsonObject message, const QByteArray &key,
                           const SyncEnvelope &envelope);

// The JSON text and the signature of a received datagram, split at its last "|" (a "|" at the
// very start does not count). The signature is the hex text decoded, non-hex bytes skipped.
struct SyncDatagramParts {
    QByteArray json;
    QByteArray signature;
    bool signedForm = false;
};
SyncDatagramParts splitSyncDatagram(const QByteArray &datagram);

// Filters of the structured beacon values; what is set locally and what is received pass the
// same filter, so both always have the shapes the beacon format allows.
QJsonObject sanitizeMachineStats(const QJsonObject &stats);
QJsonObject sanitizeMatrix(const QJsonObject &matrix);
QJsonArray sanitizeNodeOutputs(const QJsonArray &outputs);
QJsonArray sanitizeUiCommands(const QJsonArray &commands);

// The problem slots of the receive step.
enum class SyncProblem { OlderVersion = 0, ForeignCode = 1, NoCode = 2 };
inline constexpr int syncProblemSlots = 3;

// What became of one datagram of the sync port.
struct SyncReceipt {
    enum Kind { Dropped, Problem, Clock, Beacon };
    Kind kind = Dropped;
    SyncProblem problem = SyncProblem::OlderVersion;
    QString problemText;
    QString senderAddress;
    QJsonObject message;
};

// The receive step of the sync port: size, split, parse, own and foreign ids, versions, the
// signature under `key` and the replay guard, in that order. `nowMs` is the guard's clock.
SyncReceipt receiveSyncDatagram(const QByteArray &datagram, const QHostAddress &sender,
                                const QString &ownId, const QByteArray &key,
                                SyncSequenceGuard &guard, qint64 nowMs);

// A received beacon as a peer record (address and arrival left to the caller).
SyncPeer readSyncBeacon(const QJsonObject &beacon);

// The sender's address as dotted IPv4 text when it is IPv4 (mapped into IPv6 or not).
QString plainSenderAddress(const QHostAddress &sender);

// A JSON number as an int: truncated, limited to the int range; `fallback` for anything else.
int syncInt(const QJsonValue &value, int fallback = 0);
