#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariantList>

// Open Sound Control over UDP, both directions. Integers are big-endian; strings are UTF-8 with
// one to four zero bytes up to a multiple of four.
struct OscMessage {
    QString address;
    QVariantList args; // int, float, bool and QString values
};

// Bundles inside bundles are followed this deep; a message nested deeper is ignored.
inline constexpr int kOscMaxBundleDepth = 8;

// Address (must begin with "/"), tags and arguments: bool as T/F, integers as i (32 bits),
// floating point as f (32 bits), anything else as s (its text). Empty for an address without
// the leading "/".
QByteArray encodeOscMessage(const QString &address, const QVariantList &args);

// The messages of one datagram, a message or a bundle (time tags are ignored: every element
// counts at once). A message whose tags promise more than the datagram holds is dropped whole;
// an unknown tag ends the argument list; d and h are read past and not delivered.
QList<OscMessage> decodeOscPacket(QByteArrayView data);

// "address arg1 arg2 ...", as the OSC section of the settings shows the last message.
QString oscMessageText(const QString &address, const QVariantList &args);
