#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

// Reads the entries of a zip archive: stored and deflated entries, without encryption or ZIP64.
// Only what the central directory and the local headers say is trusted, and only within the
// bytes the archive has: a declared size never sizes an allocation beyond what the compressed
// bytes can give, so a forged header cannot ask for gigabytes. Any thread; one reader per thread.
class ZipContainer
{
public:
    struct Entry {
        QString path;       // as stored: "/" separates folders
        quint16 method = 0; // 0 stored, 8 deflated; others are listed but not read
        quint16 flags = 0;
        quint32 crc32 = 0;
        qint64 compressedSize = 0;
        qint64 size = 0;
        qint64 localHeaderOffset = 0;
    };

    ZipContainer();
    ~ZipContainer();
    ZipContainer(const ZipContainer &) = delete;
    ZipContainer &operator=(const ZipContainer &) = delete;

    // Reads the directory of the archive at the path, or of the bytes. False when it is not a
    // readable zip archive; the reader then holds no entries.
    bool openFile(const QString &path);
    bool openBytes(const QByteArray &bytes);

    bool isReadable() const { return m_readable; }
    const QList<Entry> &entries() const { return m_entries; }

    // Index of the first entry whose whole path equals the name ignoring case; -1 for none.
    int findCaseless(const QString &name) const;

    // The entry's bytes, whole; empty when it cannot be read (unknown method, encrypted, cut
    // short, corrupt deflate data, or a checksum that does not match).
    QByteArray read(int index) const;

    // The deflate data of one entry never gives more than this many bytes per byte it holds.
    static constexpr qint64 maxInflateRatio = 1032;

private:
    bool readDirectory();

    std::unique_ptr<QIODevice> m_device;
    QByteArray m_bytes;
    QList<Entry> m_entries;
    bool m_readable = false;
};
