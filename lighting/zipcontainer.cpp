#include "lighting/zipcontainer.h"

#include <QBuffer>
#include <QFile>

#include <zlib.h>

#include <algorithm>

namespace
{

constexpr quint32 endOfDirectorySignature = 0x06054b50;
constexpr quint32 directorySignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;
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
        if (le32(tail, at) == endOfDirectorySignature
            && at + endOfDirectorySize + le16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    const int count = le16(tail, end + 10);
    const qint64 dirSize = le32(tail, end + 12);
    const qint64 dirOffset = le32(tail, end + 16);
    if (le16(tail, end + 4) != 0 || le16(tail, end + 6) != 0)
        return false; // split archives are not read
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
    const uLong crc = crc32(crc32(0L, Z_NULL, 0),
                            reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    if (quint32(crc) != e.crc32)
        return {};
    return data;
}
