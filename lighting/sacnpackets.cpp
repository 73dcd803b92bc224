#include "lighting/sacnpackets.h"

#include <QCryptographicHash>
#include <cstring>

namespace {

constexpr char acnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', '\0', '\0', '\0'};
// Hashed in front of the identity text; a new text would make every receiver see a new source.
constexpr char cidLabel[] = "ZOMO sACN CID1";
static_assert(sizeof(cidLabel) - 1 == 14);

void put16(QByteArray &p, int offset, int value)
{
    p[offset] = char((value >> 8) & 0xFF);
    p[offset + 1] = char(value & 0xFF);
}

void put32(QByteArray &p, int offset, quint32 value)
{
    p[offset] = char(value >> 24);
    p[offset + 1] = char(value >> 16);
    p[offset + 2] = char(value >> 8);
    p[offset + 3] = char(value);
}

int get16(const uchar *u, int offset)
{
    return (u[offset] << 8) | u[offset + 1];
}

quint32 get32(const uchar *u, int offset)
{
    return (quint32(u[offset]) << 24) | (quint32(u[offset + 1]) << 16)
           | (quint32(u[offset + 2]) << 8) | u[offset + 3];
}

// Preamble, post-amble, packet identifier, root layer and the source CID.
QByteArray rootLayer(int size, quint32 rootVector, const QByteArray &cid)
{
    QByteArray p(size, '\0');
    put16(p, 0, 0x0010);
    std::memcpy(p.data() + 4, acnId, 12);
    put16(p, 16, 0x7000 | (size - 16));
    put32(p, 18, rootVector);
    std::memcpy(p.data() + 22, cid.constData(), size_t(qMin<qsizetype>(cid.size(), 16)));
    return p;
}

void putSourceName(QByteArray &p, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    std::memcpy(p.data() + 44, utf8.constData(), size_t(qMin<qsizetype>(utf8.size(), 63)));
}

}

QByteArray buildSacnData(int universe, quint8 sequence, quint8 priority, const QByteArray &cid,
                         const QString &sourceName, const QByteArray &data, int syncUniverse,
                         bool terminated)
{
    QByteArray p = rootLayer(sacnDataSize, 4, cid);
    put16(p, 38, 0x7000 | 600);
    put32(p, 40, 2);
    putSourceName(p, sourceName);
    p[108] = char(priority);
    const bool sync = syncUniverse > 0;
    put16(p, 109, sync ? syncUniverse : 0);
    p[111] = char(sequence);
    p[112] = char((sync ? 0x20 : 0) | (terminated ? 0x40 : 0));
    put16(p, 113, universe);
    put16(p, 115, 0x7000 | 523);
    p[117] = 0x02;
    p[118] = char(0xA1);
    put16(p, 119, 0);
    put16(p, 121, 1);
    put16(p, 123, 513);
    p[125] = 0;
    std::memcpy(p.data() + 126, data.constData(), size_t(qMin<qsizetype>(data.size(), 512)));
    return p;
}

void refillSacnData(QByteArray &packet, quint8 sequence, quint8 priority, const QByteArray &data,
                    int syncUniverse, bool terminated)
{
    packet[108] = char(priority);
    const bool sync = syncUniverse > 0;
    put16(packet, 109, sync ? syncUniverse : 0);
    packet[111] = char(sequence);
    packet[112] = char((sync ? 0x20 : 0) | (terminated ? 0x40 : 0));
    const qsizetype n = qMin<qsizetype>(data.size(), 512);
    char *p = packet.data();
    std::memcpy(p + 126, data.constData(), size_t(n));
    std::memset(p + 126 + n, 0, size_t(512 - n));
}

QList<QByteArray> buildSacnDiscovery(const QList<int> &universes, const QByteArray &cid,
                                     const QString &sourceName)
{
    const int n = int(universes.size());
    const int pages = n <= sacnUniversesPerPage ? 1 : (n + sacnUniversesPerPage - 1) / sacnUniversesPerPage;
    QList<QByteArray> out;
    for (int page = 0; page < pages; ++page) {
        const int first = page * sacnUniversesPerPage;
        const int count = qMax(0, qMin(n, first + sacnUniversesPerPage) - first);
        const int size = 120 + 2 * count;
        QByteArray p = rootLayer(size, 8, cid);
        put16(p, 38, 0x7000 | (size - 38));
        put32(p, 40, 2);
        putSourceName(p, sourceName);
        put16(p, 112, 0x7000 | (size - 112));
        put32(p, 114, 1);
        p[118] = char(page);
        p[119] = char(pages - 1);
        for (int i = 0; i < count; ++i)
            put16(p, 120 + 2 * i, universes.at(first + i));
        out.append(p);
    }
    return out;
}

QByteArray buildSacnSync(quint8 sequence, int syncUniverse, const QByteArray &cid)
{
    QByteArray p = rootLayer(sacnSyncSize, 8, cid);
    put16(p, 38, 0x7000 | 11);
    put32(p, 40, 1);
    p[44] = char(sequence);
    put16(p, 45, syncUniverse);
    return p;
}

QString sacnMulticastAddress(int universe)
{
    return QStringLiteral("239.255.%1.%2").arg((universe >> 8) & 0xFF).arg(universe & 0xFF);
}

QByteArray sacnCidFor(const QString &identityText)
{
    const QByteArray text = (QLatin1String(cidLabel) + identityText).toUtf8();
    QByteArray cid = QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(16);
    cid[6] = char((uchar(cid[6]) & 0x0F) | 0x40);
    cid[8] = char((uchar(cid[8]) & 0x3F) | 0x80);
    return cid;
}

SacnDataPacket decodeSacnData(const QByteArray &d)
{
    SacnDataPacket out;
    if (d.size() < 127 || std::memcmp(d.constData() + 4, acnId, 12) != 0)
        return out;
    const auto *u = reinterpret_cast<const uchar *>(d.constData());
    if (get32(u, 18) != 4 || get32(u, 40) != 2)
        return out;
    out.ok = true;
    out.universe = get16(u, 113);
    out.cid = d.mid(22, 16);
    out.terminated = (u[112] & 0x40) != 0;
    out.sequence = u[111];
    out.priority = u[108];
    const int count = get16(u, 123);
    if (u[117] == 0x02 && u[118] == 0xA1 && count > 1 && u[125] == 0) {
        out.hasDmx = true;
        out.data = d.mid(126, qMin<qsizetype>(d.size() - 126, count - 1));
    }
    return out;
}
