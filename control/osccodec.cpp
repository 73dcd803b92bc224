#include "control/osccodec.h"

#include <QtEndian>

#include <cstring>

namespace
{

void appendPadded(QByteArray &out, const QByteArray &text)
{
    out.append(text);
    const qsizetype pad = 4 - (text.size() % 4);
    out.append(pad, '\0');
}

qsizetype padded(qsizetype n)
{
    return (n + 3) & ~qsizetype(3);
}

// Index of the first zero byte at or after `from`, or -1.
qsizetype zeroAt(QByteArrayView d, qsizetype from)
{
    if (from < 0 || from >= d.size())
        return -1;
    const void *hit = std::memchr(d.data() + from, 0, size_t(d.size() - from));
    return hit ? static_cast<const char *>(hit) - d.data() : -1;
}

quint32 readU32(QByteArrayView d, qsizetype at)
{
    return qFromBigEndian<quint32>(d.data() + at);
}

void decodeInto(QByteArrayView d, int depth, QList<OscMessage> &out)
{
    if (d.size() < 4 || depth > kOscMaxBundleDepth)
        return;
    if (d[0] == '#') {
        qsizetype at = 16;
        while (at + 4 <= d.size()) {
            const qint32 size = qint32(readU32(d, at));
            at += 4;
            if (size < 0 || size > d.size() - at)
                break;
            decodeInto(d.sliced(at, size), depth + 1, out);
            at += size;
        }
        return;
    }
    if (d[0] != '/')
        return;

    const qsizetype addressEnd = zeroAt(d, 0);
    if (addressEnd < 0)
        return;
    OscMessage m;
    m.address = QString::fromUtf8(d.data(), addressEnd);
    const qsizetype tagsAt = padded(addressEnd + 1);
    if (tagsAt >= d.size() || d[tagsAt] != ',') {
        out.append(std::move(m));
        return;
    }
    const qsizetype tagsEnd = zeroAt(d, tagsAt);
    if (tagsEnd < 0)
        return;
    qsizetype at = padded(tagsEnd + 1);
    for (qsizetype t = tagsAt + 1; t < tagsEnd; ++t) {
        const char tag = d[t];
        if (tag == 'T' || tag == 'F') {
            m.args.append(tag == 'T');
        } else if (tag == 'i' || tag == 'f') {
            if (at + 4 > d.size())
                return;
            const quint32 bits = readU32(d, at);
            if (tag == 'i') {
                m.args.append(int(qint32(bits)));
            } else {
                float f;
                std::memcpy(&f, &bits, sizeof f);
                m.args.append(f);
            }
            at += 4;
        } else if (tag == 's') {
            const qsizetype end = zeroAt(d, at);
            if (end < 0)
                return;
            m.args.append(QString::fromUtf8(d.data() + at, end - at));
            at = padded(end + 1);
        } else if (tag == 'd' || tag == 'h') {
            if (at + 8 > d.size())
                return;
            at += 8;
        } else {
            break;
        }
    }
    out.append(std::move(m));
}

} // namespace

QByteArray encodeOscMessage(const QString &address, const QVariantList &args)
{
    if (!address.startsWith(QLatin1Char('/')))
        return {};
    QByteArray tags(",");
    QByteArray data;
    for (const QVariant &v : args) {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            tags.append(v.toBool() ? 'T' : 'F');
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong: {
            tags.append('i');
            char be[4];
            qToBigEndian<qint32>(qint32(v.toLongLong()), be);
            data.append(be, 4);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            tags.append('f');
            const float f = v.toFloat();
            quint32 bits;
            std::memcpy(&bits, &f, sizeof bits);
            char be[4];
            qToBigEndian<quint32>(bits, be);
            data.append(be, 4);
            break;
        }
        default:
            tags.append('s');
            appendPadded(data, v.toString().toUtf8());
            break;
        }
    }
    QByteArray out;
    appendPadded(out, address.toUtf8());
    appendPadded(out, tags);
    out.append(data);
    return out;
}

QList<OscMessage> decodeOscPacket(QByteArrayView data)
{
    QList<OscMessage> out;
    decodeInto(data, 0, out);
    return out;
}

QString oscMessageText(const QString &address, const QVariantList &args)
{
    QString text = address;
    for (const QVariant &v : args) {
        text += QLatin1Char(' ');
        text += v.toString();
    }
    return text;
}
