#include "ml/wavreader.h"

#include <QFile>

#include <cstring>

namespace
{

quint32 le32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 le16(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint16(b[0] | b[1] << 8);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool parseWav16kMono(const QByteArray &bytes, std::vector<float> &samples, QString *error)
{
    const char *d = bytes.constData();
    // Offsets are 64-bit: a chunk size near 4 GiB added to an offset must not wrap back into the
    // file and be read as another chunk.
    const qint64 n = bytes.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return fail(error, QStringLiteral("not a WAV file"));
    if (n < 20)
        return fail(error, QStringLiteral("WAV has no data chunk"));

    quint32 rate = 0;
    quint16 channels = 0;
    quint16 bits = 0;
    qint64 c = 12;
    for (;;) {
        const quint32 size = le32(d + c + 4);
        if (std::memcmp(d + c, "fmt ", 4) == 0 && n - c >= 24) {
            channels = le16(d + c + 10);
            rate = le32(d + c + 12);
            bits = le16(d + c + 22);
        } else if (std::memcmp(d + c, "data", 4) == 0) {
            break;
        }
        const qint64 next = c + 8 + qint64(size) + (size & 1);
        if (qint64(size) > n - c - 8 || n - next < 8)
            return fail(error, QStringLiteral("WAV has no data chunk"));
        c = next;
    }

    if (channels != 1 || rate != 16000 || bits != 16) {
        return fail(error, QStringLiteral("need 16 kHz mono 16-bit WAV (got %1 Hz, %2 ch, %3 bit)")
                               .arg(rate)
                               .arg(channels)
                               .arg(bits));
    }
    const qint64 count = std::min(n - c - 8, qint64(le32(d + c + 4))) / 2;
    std::vector<float> out(static_cast<size_t>(count));
    const char *p = d + c + 8;
    for (qint64 i = 0; i < count; ++i)
        out[size_t(i)] = float(qint16(le16(p + 2 * i))) / 32768.0f;
    samples = std::move(out);
    return true;
}

bool readWav16kMono(const QString &path, std::vector<float> &samples, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open %1").arg(path));
    return parseWav16kMono(file.readAll(), samples, error);
}
