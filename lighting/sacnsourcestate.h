#pragma once

#include <QByteArray>

// Who owns one sACN input universe: the source heard last, kept while it sends at least every
// 2.5 s, taken over only by a higher priority, and freed by its own termination.
struct SacnSourceState
{
    static constexpr qint64 holdMs = 2500;

    QByteArray cid;        // empty: no source
    int priority = 0;
    int lastSequence = -1; // -1: none
    qint64 lastSeen = 0;   // ms since the epoch

    // True when the packet's data is to be used.
    bool accept(const QByteArray &packetCid, int packetPriority, int sequence, bool terminated,
                qint64 now);
};
