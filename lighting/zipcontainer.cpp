#include "lighting/zipcontainer.h"

#include <QBuffer>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace
{

constexpr quint32 endOfDirectorySignature = 0x06054b50;
constexpr quint32 directorySignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr int zip64EndSize = 56;
constexpr int zip64LocatorSize = 20;
constexpr quint16 zip64ExtraId = 0x0001;
constexpr quint32 in64 = 0xFFFFFFFF; // a 32-bit field whose value stands in the ZIP64 record
constexpr int endOfDirectorySize = 22;
constexpr int directoryHeaderSize = 46;
constexpr int localHeaderSize = 30;
constexpr int maxCommentSize = 0xFFFF;
// Far above any scene description or fixture type; a larger entry is refused, not allocated.
constexpr qint64 maxEntrySize = qint64(512) * 1024 * 1024;
constexpr quint16 encryptedFlag = 0x0001;
constexpr quint16 utf8NameFlag = 0x0800;

quint16 le16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

// A 64-bit field; one that does not fit a signed size reads as -1, which no read accepts.
qint64 le64(const QByteArray &b, qsizetype at)
{
    const quint64 v = quint64(le32(b, at)) | quint64(le32(b, at + 4)) << 32;
    return v > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(v);
}

// Exactly `size` bytes from `offset`, or empty when the device does not hold them all.
QByteArray readAt(QIODevice &device, qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || offset > device.size() || size > device.size() - offset)
        return {};
    if (!device.seek(offset))
        return {};
    QByteArray out = device.read(size);
    return out.size() == size ? out : QByteArray();
}

QByteArray inflateRaw(const QByteArray &packed, qint64 size)
{
    QByteArray out;
    out.resize(qsizetype(std::min<qint64>(size, 1 << 20)));
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    int rc = Z_OK;
    // The buffer grows with what really comes out, never straight to the declared size.
    while (rc == Z_OK) {
        if (qint64(z.total_out) == qint64(out.size())) {
            if (out.size() >= size) {
                // More data than declared: only the stream's end may follow.
                char probe = 0;
                z.next_out = reinterpret_cast<Bytef *>(&probe);
                z.avail_out = 1;
                rc = inflate(&z, Z_NO_FLUSH);
                if (z.avail_out == 0)
                    rc = Z_DATA_ERROR;
                break;
            }
            out.resize(qsizetype(std::min<qint64>(size, qint64(out.size()) * 2)));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data()) + z.total_out;
        z.avail_out = uInt(out.size() - qsizetype(z.total_out));
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    const qint64 produced = qint64(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size)
        return {};
    return out;
}

} // namespace

ZipContainer::ZipContainer() = default;

ZipContainer::~ZipContainer() = default;

bool ZipContainer::openFile(const QString &path)
{
    m_entries.clear();
    m_bytes.clear();
    auto file = std::make_unique<QFile>(path);
    m_readable = file->open(QIODevice::ReadOnly);
    if (!m_readable)
        return false;
    m_device = std::move(file);
    return readDirectory();
}

bool ZipContainer::openBytes(const QByteArray &bytes)
{
    m_entries.clear();
    m_bytes = bytes;
    auto buffer = std::make_unique<QBuffer>(&m_bytes);
    m_readable = buffer->open(QIODevice::ReadOnly);
    if (!m_readable)
        return false;
    m_device = std::move(buffer);
    return readDirectory();
}

bool ZipContainer::readDirectory()
{
    m_readable = false;
    QIODevice &dev = *m_device;
    const qint64 total = dev.size();
    if (total < endOfDirectorySize)
        return false;
    const qint64 tailSize = std::min<qint64>(total, endOfDirectorySize + maxCommentSize);
    const QByteArray tail = readAt(dev, total - tailSize, tailSize);
    if (tail.isEmpty())
        return false;
    // The end record is the last signature whose comment length reaches the end exactly.
    qsizetype end = -1;
    for (qsizetype at = tail.size() - endOfDirectorySize; at >= 0; --at) {
        if (le32(tail, at) == endOfDirectorySignature &&
            at + endOfDirectorySize + le16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    qint64 count = le16(tail, end + 10);
    qint64 dirSize = le32(tail, end + 12);
    qint64 dirOffset = le32(tail, end + 16);
    if (le16(tail, end + 4) != 0 || le16(tail, end + 6) != 0)
        return false; // split archives are not read
    if (count == 0xFFFF || dirSize == in64 || dirOffset == in64) {
        // ZIP64: a locator just before the end record names the 64-bit end record.
        const qint64 endAt = total - tailSize + end;
        const QByteArray locator = readAt(dev, endAt - zip64LocatorSize, zip64LocatorSize);
        if (locator.isEmpty() || le32(locator, 0) != zip64LocatorSignature)
            return false;
        const QByteArray end64 = readAt(dev, le64(locator, 8), zip64EndSize);
        if (end64.isEmpty() || le32(end64, 0) != zip64EndSignature)
            return false;
        count = le64(end64, 32);
        dirSize = le64(end64, 40);
        dirOffset = le64(end64, 48);
    }
    // Every entry takes at least its fixed header: a larger count is a forged one.
    if (count < 0 || dirSize < 0 || count > dirSize / directoryHeaderSize + 1)
        return false;
    const QByteArray dir = readAt(dev, dirOffset, dirSize);
    if (dir.size() != dirSize)
        return false;
    QList<Entry> entries;
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        if (at + directoryHeaderSize > dir.size() || le32(dir, at) != directorySignature)
            return false;
        Entry e;
        e.flags = le16(dir, at + 8);
        e.method = le16(dir, at + 10);
        e.crc32 = le32(dir, at + 16);
        e.compressedSize = le32(dir, at + 20);
        e.size = le32(dir, at + 24);
        const int nameSize = le16(dir, at + 28);
        const int extraSize = le16(dir, at + 30);
        const int commentSize = le16(dir, at + 32);
        e.localHeaderOffset = le32(dir, at + 42);
        const qsizetype next = at + directoryHeaderSize + nameSize + extraSize + commentSize;
        if (next > dir.size())
            return false;
        const QByteArray name = dir.mid(at + directoryHeaderSize, nameSize);
        if (e.size == in64 || e.compressedSize == in64 || e.localHeaderOffset == in64) {
            // The real values stand in the ZIP64 extra field, in this order, for those fields
            // only.
            const QByteArray extra = dir.mid(at + directoryHeaderSize + nameSize, extraSize);
            for (qsizetype x = 0; x + 4 <= extra.size();) {
                const int id = le16(extra, x);
                const int size = le16(extra, x + 2);
                if (x + 4 + size > extra.size())
                    break;
                if (id == zip64ExtraId) {
                    qsizetype v = x + 4;
                    for (qint64 *field : {&e.size, &e.compressedSize, &e.localHeaderOffset}) {
                        if (*field != in64)
                            continue;
                        if (v + 8 > x + 4 + size)
                            break;
                        *field = le64(extra, v);
                        v += 8;
                    }
                    break;
                }
                x += 4 + size;
            }
        }
        e.path = (e.flags & utf8NameFlag) ? QString::fromUtf8(name) : QString::fromLatin1(name);
        entries.append(e);
        at = next;
    }
    m_entries = entries;
    m_readable = true;
    return true;
}

int ZipContainer::findCaseless(const QString &name) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].path.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QByteArray ZipContainer::read(int index) const
{
    if (!m_readable || index < 0 || index >= m_entries.size())
        return {};
    const Entry &e = m_entries[index];
    if (e.flags & encryptedFlag || e.size > maxEntrySize)
        return {};
    QIODevice &dev = *m_device;
    const QByteArray head = readAt(dev, e.localHeaderOffset, localHeaderSize);
    if (head.isEmpty() || le32(head, 0) != localHeaderSignature)
        return {};
    const qint64 dataOffset =
        e.localHeaderOffset + localHeaderSize + le16(head, 26) + le16(head, 28);
    const QByteArray packed = readAt(dev, dataOffset, e.compressedSize);
    if (packed.size() != e.compressedSize)
        return {};
    QByteArray data;
    if (e.method == 0) {
        if (e.compressedSize != e.size)
            return {};
        data = packed;
    } else if (e.method == 8) {
        if (e.size > e.compressedSize * maxInflateRatio + 16)
            return {};
        data = inflateRaw(packed, e.size);
    } else {
        return {};
    }
    if (data.size() != e.size)
        return {};
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                            uInt(data.size()));
    if (quint32(crc) != e.crc32)
        return {};
    return data;
}
