#include "diagnostics/synctestrun.h"

#include "net/synctransfer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace synctest
{

bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    return true;
}

qint64 fileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

void waitSliced(const bool &done, int sliceMs, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() <= limitMs) {
        QEventLoop loop;
        QTimer::singleShot(sliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void writeTestFrame(QTcpSocket &socket, const QByteArray &tag, const QByteArray &payload)
{
    QByteArray frame = tag.left(4);
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    frame.append(length, 4);
    frame.append(payload);
    socket.write(frame);
    socket.flush();
    // A peer that has gone leaves nothing to wait for.
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.waitForBytesWritten(1000);
}

QByteArray readTestFrame(QTcpSocket &socket, int limitMs, QByteArray *payload)
{
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < 8 && t.elapsed() < limitMs) {
        if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    if (socket.bytesAvailable() < 8)
        return {};
    const QByteArray header = socket.read(8);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 4);
    QByteArray body;
    while (quint32(body.size()) < length && t.elapsed() < limitMs) {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(50);
        body.append(socket.read(qint64(length) - body.size()));
    }
    if (payload)
        *payload = body;
    return header.left(4);
}

bool Run::pushAndWait(const QString &mode)
{
    bool done = false;
    bool ok = false;
    const auto c =
        QObject::connect(&sender, &SyncTransfer::finished, [&](bool good, const QString &message) {
            ok = good;
            lastMessage = message;
            done = true;
        });
    sender.pushTo(QStringLiteral("127.0.0.1"), receiverPort, show, QStringLiteral("TestShow"),
                  mode);
    waitSliced(done);
    QObject::disconnect(c);
    return ok && done;
}

int Run::checkAndWait()
{
    bool done = false;
    int result = -2;
    const auto c = QObject::connect(&sender, &SyncTransfer::checked,
                                    [&](const QString &, bool good, int behind, int,
                                        double behindMb, const QString &, double showMb, int) {
                                        result = good ? behind : -1;
                                        mbBehind = behindMb;
                                        mbShow = showMb;
                                        done = true;
                                    });
    sender.checkTo(QStringLiteral("127.0.0.1"), receiverPort, show, QStringLiteral("TestShow"),
                   QStringLiteral("quick"));
    waitSliced(done);
    QObject::disconnect(c);
    return done ? result : -2;
}

} // namespace synctest
