#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

// Art-Net 4 datagrams as this system sends and reads them. Pure functions over bytes; any thread.

// The Art-Net OEM code replies carry, process-wide. None has been assigned yet: while it is 0
// the system does not answer ArtPoll. Only checks set it for a while.
inline std::atomic<quint16> artNetOemCode{0x0000};
// From the prototype range of ESTA manufacturer codes.
inline constexpr quint16 estaManufacturerCode = 0x7FF0;

inline constexpr quint16 artNetPort = 6454;
inline constexpr quint16 artOpPoll = 0x2000;
inline constexpr quint16 artOpPollReply = 0x2100;
inline constexpr quint16 artOpDmx = 0x5000;
inline constexpr quint16 artOpSync = 0x5200;

inline constexpr int artDmxSize = 530;
inline constexpr int artPollSize = 14;
inline constexpr int artSyncSize = 14;
inline constexpr int artPollReplySize = 239;

// Port address at most 0x7FFF; data exactly 512 bytes (shorter is zero-filled, longer is cut).
QByteArray buildArtDmx(int portAddress, quint8 sequence, const QByteArray &data);
// Turns an ArtDmx that buildArtDmx made into the next one of its universe: the new sequence and
// data written in place, as buildArtDmx would write them.
void refillArtDmx(QByteArray &datagram, quint8 sequence, const QByteArray &data);
QByteArray buildArtPoll();
QByteArray buildArtSync();

struct ArtPollReplyFields
{
    quint32 ipv4 = 0;           // host order; written first octet first
    std::array<quint8, 6> mac{}; // all zero when unknown
    int replyCounter = 0;       // 0 to 9999
    QString versionText;        // major.minor.patch
    bool dataReceived = false;  // GoodInput[0]
    quint16 oemCode = artNetOemCode;
    quint16 estaCode = estaManufacturerCode;
};
QByteArray buildArtPollReply(const ArtPollReplyFields &fields);

// "#0001 [%04d] ZOMO %s DMX in ready", at most 63 characters.
QByteArray artNodeReport(int replyCounter, const QString &versionText);

// A received datagram as far as the input side reads it. kind None for anything that is not
// Art-Net, too short for its OpCode, or an OpCode that is not read.
struct ArtNetDatagram
{
    enum Kind { None, Poll, PollReply, Dmx };
    Kind kind = None;
    quint16 opCode = 0;
    int universe = 0;   // ArtDmx: SubUni + Net x 256, top bit kept
    int length = 0;     // ArtDmx: the Length field
    QByteArray data;    // ArtDmx: min(datagram size - 18, Length) bytes
};
ArtNetDatagram decodeArtNet(const QByteArray &datagram);

// A node's ArtPollReply as discovery records it; ok false when the datagram is not one.
struct ArtPollReplyInfo
{
    bool ok = false;
    quint32 ipv4 = 0;
    QString shortName;
    QString longName;
    QString nodeReport;
    int ports = 0;
    int style = 0;
    int oem = 0;
    int esta = 0;
    std::array<quint8, 6> mac{};
};
ArtPollReplyInfo decodeArtPollReply(const QByteArray &datagram);
