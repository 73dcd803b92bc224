#include "net/transferframes.h"

#include "net/pairingcode.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace
{
constexpr int waitStepMs = 200;
constexpr qint64 hashBlock = 1024 * 1024;
constexpr int nonceMaxBytes = 64;
constexpr int nonceMinBytes = 16;

} // namespace

qint64 transferWholeNumber(const QJsonValue &value)
{
    const double d = value.toDouble();
    if (!(d > -9.2e18 && d < 9.2e18))
        return 0;
    return qint64(d);
}

namespace
{
bool connected(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::ConnectedState;
}
} // namespace

QByteArray transferFrameHeader(const QByteArray &tag, quint32 length)
{
    QByteArray header = tag.left(4).leftJustified(4, ' ');
    header.resize(transferFrameHeaderSize);
    qToBigEndian(length, header.data() + 4);
    return header;
}

QByteArray encodeTransferFrame(const QByteArray &tag, const QByteArray &payload)
{
    return transferFrameHeader(tag, quint32(payload.size())) + payload;
}

std::optional<TransferFrameHeader> parseTransferFrameHeader(const QByteArray &bytes)
{
    if (bytes.size() < transferFrameHeaderSize)
        return std::nullopt;
    TransferFrameHeader header;
    header.tag = bytes.left(4);
    header.length = qFromBigEndian<quint32>(bytes.constData() + 4);
    return header;
}

FrameTake takeTransferFrame(QByteArray &stream, QByteArray &tag, QByteArray &payload,
                            qint64 maxLength)
{
    const auto header = parseTransferFrameHeader(stream);
    if (!header)
        return FrameTake::Incomplete;
    if (qint64(header->length) > maxLength)
        return FrameTake::TooLong;
    if (stream.size() - transferFrameHeaderSize < qint64(header->length))
        return FrameTake::Incomplete;
    tag = header->tag;
    payload = stream.mid(transferFrameHeaderSize, header->length);
    stream.remove(0, transferFrameHeaderSize + header->length);
    return FrameTake::Frame;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject payloadObject(const QByteArray &payload)
{
    if (payload.isEmpty())
        return {};
    return QJsonDocument::fromJson(payload).object();
}

bool readExactly(QTcpSocket &socket, QByteArray &buffer, qint64 count, const TransferAbort &abort)
{
    buffer.resize(count);
    qint64 have = 0;
    while (have < count) {
        if (socket.bytesAvailable() <= 0) {
            QElapsedTimer stall;
            stall.start();
            while (socket.bytesAvailable() <= 0) {
                if (abort && abort())
                    return false;
                if (!socket.waitForReadyRead(waitStepMs) && socket.bytesAvailable() <= 0) {
                    if (!connected(socket) || stall.elapsed() >= transferStallMs)
                        return false;
                }
            }
        }
        const qint64 got = socket.read(buffer.data() + have, count - have);
        if (got < 0)
            return false;
        have += got;
    }
    return true;
}

bool readFrame(QTcpSocket &socket, QByteArray &tag, QByteArray &payload, const TransferAbort &abort,
               qint64 maxLength)
{
    QByteArray head;
    if (!readExactly(socket, head, transferFrameHeaderSize, abort))
        return false;
    const auto header = parseTransferFrameHeader(head);
    if (!header || qint64(header->length) > maxLength)
        return false;
    tag = header->tag;
    payload.clear();
    if (header->length == 0)
        return true;
    return readExactly(socket, payload, header->length, abort);
}

namespace
{
// Waits until the socket object has handed everything it holds to the connection.
bool waitWritten(QTcpSocket &socket, const TransferAbort &abort)
{
    QElapsedTimer stall;
    stall.start();
    while (socket.bytesToWrite() > 0) {
        if (abort && abort())
            return false;
        socket.waitForBytesWritten(waitStepMs);
        if (!connected(socket) || stall.elapsed() >= transferStallMs)
            return false;
    }
    return true;
}
} // namespace

bool writeFully(QTcpSocket &socket, const QByteArray &bytes, const TransferAbort &abort)
{
    qint64 handed = 0;
    while (handed < bytes.size()) {
        if (abort && abort())
            return false;
        const qint64 put = socket.write(bytes.constData() + handed, bytes.size() - handed);
        if (put < 0)
            return false;
        handed += put;
        if (!waitWritten(socket, abort))
            return false;
    }
    return true;
}

bool writeFrame(QTcpSocket &socket, const QByteArray &tag, const QByteArray &payload,
                const TransferAbort &abort)
{
    return writeFully(socket, encodeTransferFrame(tag, payload), abort);
}

namespace
{
// Waits up to one step for the descriptor; false when the connection failed or hung up.
bool pollStep(int fd, short events)
{
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, waitStepMs) < 0)
        return errno == EINTR;
    return (p.revents & (POLLERR | POLLNVAL)) == 0 &&
           ((p.revents & POLLHUP) == 0 || (p.revents & POLLIN) != 0);
}
} // namespace

FileSend sendFileBytes(QTcpSocket &socket, int fileFd, qint64 count, const TransferAbort &abort,
                       const std::function<void(qint64)> &sent)
{
    constexpr qint64 piece = 4ll * 1024 * 1024;
    // Whatever the socket object holds goes first, so the bytes stay in order.
    if (!waitWritten(socket, abort))
        return abort && abort() ? FileSend::Aborted : FileSend::ConnectionLost;
    const int fd = int(socket.socketDescriptor());
    if (fileFd < 0)
        return FileSend::FileFault;
    if (fd < 0)
        return FileSend::ConnectionLost;
    qint64 done = 0;
    QElapsedTimer stall;
    stall.start();
    while (done < count) {
        if (abort && abort())
            return FileSend::Aborted;
        const ssize_t n = ::sendfile(fd, fileFd, nullptr, size_t(std::min(count - done, piece)));
        if (n > 0) {
            done += n;
            stall.restart();
            if (sent)
                sent(done);
            continue;
        }
        if (n == 0)
            return FileSend::FileFault; // the file is shorter than announced
        if (errno == EINTR)
            continue;
        if (errno == EIO)
            return FileSend::FileFault;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return FileSend::ConnectionLost;
        if (!pollStep(fd, POLLOUT) || stall.elapsed() >= transferStallMs)
            return FileSend::ConnectionLost;
    }
    return FileSend::Sent;
}

bool readStraight(QTcpSocket &socket, char *into, qint64 count, const TransferAbort &abort,
                  TransferStall *stall)
{
    QElapsedTimer elapsed;
    elapsed.start();
    TransferStall own{[&elapsed] { return elapsed.elapsed(); }, 0};
    TransferStall &timing = stall ? *stall : own;
    qint64 have = 0;
    if (socket.bytesAvailable() > 0) {
        const qint64 got = socket.read(into, count);
        if (got < 0)
            return false;
        have = got;
        timing.lastBytesMs = timing.clockMs();
    }
    const int fd = int(socket.socketDescriptor());
    if (have < count && fd < 0)
        return false;
    while (have < count) {
        const ssize_t n = ::recv(fd, into + have, size_t(count - have), 0);
        if (n > 0) {
            have += n;
            timing.lastBytesMs = timing.clockMs();
            continue;
        }
        if (n == 0)
            return false; // the peer closed the connection
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if ((abort && abort()) || timing.clockMs() - timing.lastBytesMs >= transferStallMs ||
            !pollStep(fd, POLLIN))
            return false;
    }
    return true;
}

QByteArray newTransferNonce()
{
    QByteArray raw(16, '\0');
    for (char &byte : raw)
        byte = char(QRandomGenerator::system()->generate() >> 24);
    return raw.toHex();
}

QByteArray acceptNonce(const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(nonceMaxBytes);
    return bytes.size() < nonceMinBytes ? QByteArray() : bytes;
}

QByteArray pairingProof(const QByteArray &key, char direction, const QByteArray &first,
                        const QByteArray &second)
{
    QByteArray message(transferProofLabel);
    message += direction;
    message += '|';
    message += first;
    message += '|';
    message += second;
    return hmacSha256(key, message);
}

QByteArray decodeProof(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

quint64 contentHash(const QString &path, const TransferAbort &abort)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    quint64 value = contentHashStart;
    QByteArray block(hashBlock, Qt::Uninitialized);
    for (;;) {
        if (abort && abort())
            return 0;
        const qint64 got = file.read(block.data(), hashBlock);
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        const auto *p = reinterpret_cast<const unsigned char *>(block.constData());
        for (qint64 i = 0; i < got; ++i) {
            value ^= p[i];
            value *= 0x100000001B3ull;
        }
    }
    return value;
}

QString formatByteSize(qint64 n)
{
    if (n >= 1073741824ll)
        return QStringLiteral("%1 GB").arg(double(n) / 1073741824.0, 0, 'f', 1);
    if (n >= 1048576ll)
        return QStringLiteral("%1 MB").arg(double(n) / 1048576.0, 0, 'f', 0);
    if (n < 1024)
        return QStringLiteral("%1 bytes").arg(n);
    return QStringLiteral("%1 KB").arg(double(n) / 1024.0, 0, 'f', 0);
}

bool isSafeRelativePath(const QString &rel)
{
    if (rel.isEmpty())
        return false;
    QString path = rel;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

QString sanitizeShowName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    out = out.trimmed();
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(out).hasMatch())
        out.prepend(QLatin1Char('_'));
    if (out.isEmpty())
        return QStringLiteral("Show");
    return out.left(80);
}

QList<TransferManifestEntry> readManifestEntries(const QJsonObject &mani)
{
    QList<TransferManifestEntry> entries;
    const QJsonArray files = mani.value(QStringLiteral("files")).toArray();
    entries.reserve(files.size());
    for (const QJsonValue &value : files) {
        const QJsonObject o = value.toObject();
        TransferManifestEntry entry;
        entry.rel = o.value(QStringLiteral("rel")).toString();
        entry.size = transferWholeNumber(o.value(QStringLiteral("size")));
        entry.mtime = transferWholeNumber(o.value(QStringLiteral("mtime")));
        bool ok = false;
        entry.hash = o.value(QStringLiteral("hash")).toString().toULongLong(&ok);
        if (!ok)
            entry.hash = 0;
        entries.append(entry);
    }
    return entries;
}
