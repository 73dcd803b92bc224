#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;

// The show transfer's wire format: frames of four tag letters, a big-endian 32-bit payload
// length and the payload (compact JSON or nothing). A FILE frame is followed by the file's
// bytes, unframed. The socket functions block the thread that owns the socket; every wait is
// at most 200 ms long, so an abort condition set by another thread ends them promptly.

using TransferAbort = std::function<bool()>;

inline constexpr int transferFrameHeaderSize = 8;
// The first frame each side reads, and the receiver's proof, are small.
inline constexpr qint64 transferFirstFrameMax = 4096;
inline constexpr qint64 transferFrameMax = 64ll * 1024 * 1024;
// One stall of a read or a write may last this long.
inline constexpr int transferStallMs = 20000;
inline constexpr int transferPort = 7701;
// Proof label and the two direction tags: the same on every machine of a show.
inline constexpr const char *transferProofLabel = "ZOMOXFER02";
inline constexpr char transferPusherTag = 'P';
inline constexpr char transferReceiverTag = 'R';
// FNV-1a start value of the content hash (not the common offset basis).
inline constexpr quint64 contentHashStart = 0x14650FB0739D0383ull;

struct TransferFrameHeader {
    QByteArray tag;
    quint32 length = 0;
};

QByteArray transferFrameHeader(const QByteArray &tag, quint32 length);
QByteArray encodeTransferFrame(const QByteArray &tag, const QByteArray &payload);
// Header of 8 bytes; nullopt for fewer bytes.
std::optional<TransferFrameHeader> parseTransferFrameHeader(const QByteArray &bytes);
// Takes the first whole frame off the front of stream. Incomplete: more bytes are needed;
// TooLong: the header announces more than maxLength (the stream is then unusable).
enum class FrameTake { Incomplete, Frame, TooLong };
FrameTake takeTransferFrame(QByteArray &stream, QByteArray &tag, QByteArray &payload,
                            qint64 maxLength);
QByteArray compactJson(const QJsonObject &object);
// The payload as a JSON object; an empty object for an empty or non-object payload.
QJsonObject payloadObject(const QByteArray &payload);

bool readExactly(QTcpSocket &socket, QByteArray &buffer, qint64 count, const TransferAbort &abort);
bool readFrame(QTcpSocket &socket, QByteArray &tag, QByteArray &payload, const TransferAbort &abort,
               qint64 maxLength);
bool writeFully(QTcpSocket &socket, const QByteArray &bytes, const TransferAbort &abort);
// The whole frame in one write, so that it leaves as one segment.
bool writeFrame(QTcpSocket &socket, const QByteArray &tag, const QByteArray &payload,
                const TransferAbort &abort);

// File bytes travel past the socket object's buffers: the kernel copies them from the file to
// the socket, and the receiver reads them straight into its own buffer.
// Sends `count` bytes of the open file `fileFd` from its current position, after everything the
// socket object still holds; `sent` hears the running total after each piece of at most 4 MiB.
enum class FileSend { Sent, Aborted, FileFault, ConnectionLost };
FileSend sendFileBytes(QTcpSocket &socket, int fileFd, qint64 count, const TransferAbort &abort,
                       const std::function<void(qint64 sent)> &sent = {});
// A stall of a file's bytes, timed on `clockMs` (steady, in milliseconds) from the last bytes
// that came, across the reads of one file.
struct TransferStall {
    std::function<qint64()> clockMs;
    qint64 lastBytesMs = 0;
};
// Reads exactly `count` bytes into `into`: first what the socket object has already read, then
// straight from the connection, never past `count`. Without `stall` a stall is timed from this
// call on a clock of its own.
bool readStraight(QTcpSocket &socket, char *into, qint64 count, const TransferAbort &abort,
                  TransferStall *stall = nullptr);

// 16 random bytes as 32 lower-case hex characters.
QByteArray newTransferNonce();
// A received nonce as proof input: its Latin-1 bytes, at most the first 64; empty when fewer
// than 16 remain.
QByteArray acceptNonce(const QString &text);
// HMAC-SHA256 under key of label + direction + "|" + first + "|" + second.
QByteArray pairingProof(const QByteArray &key, char direction, const QByteArray &first,
                        const QByteArray &second);
// Tolerant hex decoding of a received proof.
QByteArray decodeProof(const QString &text);

// FNV-1a (start value above) over the file in 1 MiB blocks; 0 when unreadable or aborted.
quint64 contentHash(const QString &path, const TransferAbort &abort = {});
// "1.5 GB", "3 MB", "12 KB", "1023 bytes".
QString formatByteSize(qint64 n);

// A path relative to the show folder that cannot leave it: not empty, not absolute, no ":",
// no ".." part (backslashes count as separators).
bool isSafeRelativePath(const QString &rel);
// A show name made into one safe folder name ("Show" when nothing is left).
QString sanitizeShowName(const QString &name);

// One manifest entry as the receiver reads it.
struct TransferManifestEntry {
    QString rel;
    qint64 size = 0;
    qint64 mtime = 0;
    quint64 hash = 0;
};
// A JSON number read as a whole 64-bit count (0 when not finite or out of range).
qint64 transferWholeNumber(const QJsonValue &value);
QList<TransferManifestEntry> readManifestEntries(const QJsonObject &mani);
