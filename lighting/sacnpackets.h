#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// ANSI E1.31 (sACN) datagrams as this system sends and reads them. Pure functions over bytes;
// any thread.

inline constexpr quint16 sacnPort = 5568;
inline constexpr int sacnDataSize = 638;
inline constexpr int sacnSyncSize = 49;
inline constexpr int sacnDiscoveryUniverse = 64214;
inline constexpr int sacnUniversesPerPage = 512;

// Data of exactly 512 bytes (shorter is zero-filled, longer is cut); universe 1 to 63999.
QByteArray buildSacnData(int universe, quint8 sequence, quint8 priority, const QByteArray &cid,
                         const QString &sourceName, const QByteArray &data, int syncUniverse,
                         bool terminated);
// Turns a data packet that buildSacnData made into the next one of its universe: sequence,
// priority, sync address, options and data written in place, as buildSacnData would write them.
void refillSacnData(QByteArray &packet, quint8 sequence, quint8 priority, const QByteArray &data,
                    int syncUniverse, bool terminated);
// One packet per page of at most 512 universes; an empty list still gives one page.
QList<QByteArray> buildSacnDiscovery(const QList<int> &universes, const QByteArray &cid,
                                     const QString &sourceName);
QByteArray buildSacnSync(quint8 sequence, int syncUniverse, const QByteArray &cid);

// "239.255.hi.lo" of the universe.
QString sacnMulticastAddress(int universe);

// The 16-byte source identifier for an identity text (an adapter's hardware address or the
// host name): version-4, variant-1 layout over a hash that never changes between versions.
QByteArray sacnCidFor(const QString &identityText);

// A received data packet as the input side reads it; ok false for anything else.
struct SacnDataPacket
{
    bool ok = false;
    int universe = 0;
    QByteArray cid;
    bool terminated = false;
    int sequence = 0;
    int priority = 0;
    bool hasDmx = false;   // DMP set-property, 0xA1, more than the START code, START code 0
    QByteArray data;       // min(datagram size - 126, value count - 1) bytes
};
SacnDataPacket decodeSacnData(const QByteArray &datagram);
