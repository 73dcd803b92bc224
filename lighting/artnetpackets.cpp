#include "lighting/artnetpackets.h"

#include <QStringList>
#include <cstring>

namespace {

constexpr char artId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};

QByteArray header(int size, quint16 opCode)
{
    QByteArray p(size, '\0');
    std::memcpy(p.data(), artId, 8);
    p[8] = char(opCode & 0xFF);
    p[9] = char(opCode >> 8);
    return p;
}

QByteArray withVersion(int size, quint16 opCode)
{
    QByteArray p = header(size, opCode);
    p[10] = 0;
    p[11] = 14;
    return p;
}

void putText(QByteArray &p, int offset, int fieldSize, const QByteArray &text)
{
    const int n = int(qMin<qsizetype>(text.size(), fieldSize - 1));
    std::memcpy(p.data() + offset, text.constData(), size_t(n));
}

// Zero-terminated text of a fixed field, never reading past the field.
QString fieldText(const QByteArray &d, int offset, int fieldSize)
{
    const char *s = d.constData() + offset;
    int n = 0;
    while (n < fieldSize && s[n] != '\0')
        ++n;
    return QString::fromLatin1(s, n).trimmed();
}

void putIpv4(QByteArray &p, int offset, quint32 ip)
{
    p[offset] = char(ip >> 24);
    p[offset + 1] = char(ip >> 16);
    p[offset + 2] = char(ip >> 8);
    p[offset + 3] = char(ip);
}

}

QByteArray buildArtDmx(int portAddress, quint8 sequence, const QByteArray &data)
{
    QByteArray p = withVersion(artDmxSize, artOpDmx);
    p[12] = char(sequence);
    p[13] = 0;
    p[14] = char(portAddress & 0xFF);
    p[15] = char((portAddress >> 8) & 0x7F);
    p[16] = 0x02;
    p[17] = 0x00;
    std::memcpy(p.data() + 18, data.constData(), size_t(qMin<qsizetype>(data.size(), 512)));
    return p;
}

void refillArtDmx(QByteArray &datagram, quint8 sequence, const QByteArray &data)
{
    char *p = datagram.data();
    p[12] = char(sequence);
    const qsizetype n = qMin<qsizetype>(data.size(), 512);
    std::memcpy(p + 18, data.constData(), size_t(n));
    std::memset(p + 18 + n, 0, size_t(512 - n));
}

QByteArray buildArtPoll()
{
    return withVersion(artPollSize, artOpPoll);
}

QByteArray buildArtSync()
{
    return withVersion(artSyncSize, artOpSync);
}

QByteArray artNodeReport(int replyCounter, const QString &versionText)
{
    const QByteArray text = QStringLiteral("#0001 [%1] ZOMO %2 DMX in ready")
                                .arg(replyCounter, 4, 10, QLatin1Char('0'))
                                .arg(versionText)
                                .toUtf8();
    return text.left(63);
}

QByteArray buildArtPollReply(const ArtPollReplyFields &f)
{
    QByteArray p = header(artPollReplySize, artOpPollReply);
    putIpv4(p, 10, f.ipv4);
    p[14] = char(artNetPort & 0xFF);
    p[15] = char(artNetPort >> 8);
    const QStringList parts = f.versionText.split(QLatin1Char('.'));
    p[16] = char(parts.size() > 1 ? parts.at(1).toInt() & 0xFF : 0);
    p[17] = char(parts.size() > 2 ? parts.at(2).toInt() & 0xFF : 0);
    p[20] = char(f.oemCode >> 8);
    p[21] = char(f.oemCode & 0xFF);
    p[23] = char(0xD0);
    p[24] = char(f.estaCode & 0xFF);
    p[25] = char(f.estaCode >> 8);
    putText(p, 26, 18, QByteArrayLiteral("ZOMO"));
    putText(p, 44, 64, QByteArrayLiteral("ZOMO Media Server"));
    putText(p, 108, 64, artNodeReport(f.replyCounter, f.versionText));
    p[173] = 1;
    p[174] = char(0x80);
    p[178] = char(f.dataReceived ? 0x80 : 0);
    p[194] = 100;
    p[200] = 2;
    for (int i = 0; i < 6; ++i)
        p[201 + i] = char(f.mac[size_t(i)]);
    putIpv4(p, 207, f.ipv4);
    p[211] = 1;
    p[212] = 0x08;
    p[227] = 44;
    return p;
}

ArtNetDatagram decodeArtNet(const QByteArray &d)
{
    ArtNetDatagram out;
    if (d.size() <= 9 || std::memcmp(d.constData(), artId, 8) != 0)
        return out;
    const auto *u = reinterpret_cast<const uchar *>(d.constData());
    out.opCode = quint16(u[8] | (u[9] << 8));
    switch (out.opCode) {
    case artOpPoll:
        if (d.size() > 13)
            out.kind = ArtNetDatagram::Poll;
        break;
    case artOpPollReply:
        if (d.size() > 19)
            out.kind = ArtNetDatagram::PollReply;
        break;
    case artOpDmx:
        if (d.size() > 18) {
            out.kind = ArtNetDatagram::Dmx;
            out.universe = u[14] | (u[15] << 8);
            out.length = u[16] * 256 + u[17];
            out.data = d.mid(18, qMin<qsizetype>(d.size() - 18, out.length));
        }
        break;
    default:
        break;
    }
    return out;
}

ArtPollReplyInfo decodeArtPollReply(const QByteArray &d)
{
    ArtPollReplyInfo info;
    const ArtNetDatagram head = decodeArtNet(d);
    if (head.kind != ArtNetDatagram::PollReply)
        return info;
    const auto *u = reinterpret_cast<const uchar *>(d.constData());
    info.ok = true;
    info.ipv4 = (quint32(u[10]) << 24) | (quint32(u[11]) << 16) | (quint32(u[12]) << 8) | u[13];
    // A short reply from an older node carries only the fields it has room for.
    if (d.size() > 21)
        info.oem = u[20] * 256 + u[21];
    if (d.size() > 25)
        info.esta = u[24] + u[25] * 256;
    if (d.size() >= 44)
        info.shortName = fieldText(d, 26, 18);
    if (d.size() >= 108)
        info.longName = fieldText(d, 44, 64);
    if (d.size() >= 172)
        info.nodeReport = fieldText(d, 108, 64);
    if (d.size() > 173)
        info.ports = u[173];
    if (d.size() > 200)
        info.style = u[200];
    if (d.size() >= 207)
        for (int i = 0; i < 6; ++i)
            info.mac[size_t(i)] = u[201 + i];
    return info;
}
