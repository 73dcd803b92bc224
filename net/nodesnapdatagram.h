#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPair>
#include <QString>

// A node's preview picture of one output, as the master's preview port receives it: a signed
// {"k":"sn","id","o","img"} datagram holding a small JPEG in Base64. Pure; any thread.

inline constexpr int nodeSnapMaxBytes = 48000;
inline constexpr int nodeSnapMaxWidth = 640;
inline constexpr int nodeSnapMaxHeight = 360;
inline constexpr int nodeSnapOutputs = 64;
inline constexpr int nodeSnapReadMax = 65536;
inline constexpr int nodeSnapReplayIds = 128;

// Node id -> (run id, last counter) of the pictures taken.
using NodeSnapReplayTable = QHash<QString, QPair<QString, double>>;

struct NodeSnapReceipt {
    int output = -1; // -1: dropped
    QImage image;
};

// The picture of a datagram, or output -1 when it is refused: short, unsigned, own, foreign
// code, replayed, bad index, not 1..48000 bytes, not a JPEG, larger than 640 x 360.
NodeSnapReceipt readNodeSnapDatagram(const QByteArray &datagram, const QString &ownId,
                                     const QByteArray &key, NodeSnapReplayTable &replay);

// The picture bytes of a data URI (the Base64 text after its first ","), and that text.
QByteArray nodeSnapBase64(const QString &dataUri);
