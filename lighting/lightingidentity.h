#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <array>
#include <cstdint>

// What the lighting datagrams tell about this machine, read from its network interfaces.

// This machine's sACN source identifier: from the first interface that is up, not loopback and
// has a hardware address; from the host name when none has.
QByteArray sacnSourceCid();

// The hardware address of the first interface carrying the address; all zero when none does or
// its hardware address text does not have six parts.
std::array<quint8, 6> macForAddress(const QHostAddress &address);

// "aa:bb:cc:dd:ee:ff" as six bytes; all zero unless the text has exactly six hexadecimal parts.
std::array<quint8, 6> parseHardwareAddress(const QString &text);
