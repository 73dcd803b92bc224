// Pushing a show folder (large and small files) to a receiver on this machine: SyncTransfer's
// push and receiving server against a bare loopback TCP copy that writes each file to a
// temporary sibling, syncs it and renames it into place, as the receiver does. Rounds alternate;
// medians are compared. Also prints the time of one show-link key derivation.
//
// Usage: bench_transfer [folder] [rounds]   (default: a new folder under /dev/shm, 5 rounds)

#include "net/pairingcode.h"
#include "net/synctransfer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr qint64 mib = 1024 * 1024;

qint64 makeShow(const QString &dir)
{
    qint64 total = 0;
    QByteArray chunk(mib, Qt::Uninitialized);
    quint32 x = 12345;
    const auto fill = [&] {
        for (char &c : chunk) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
    };
    fill();
    const auto make = [&](const QString &rel, qint64 size) {
        const QString path = dir + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        for (qint64 left = size; left > 0; left -= mib)
            f.write(chunk.constData(), std::min(left, mib));
        total += size;
    };
    for (int i = 0; i < 3; ++i)
        make(QStringLiteral("media/large%1.mov").arg(i), 80 * mib + i);
    for (int i = 0; i < 300; ++i)
        make(QStringLiteral("media/stills/s%1.png").arg(i), 100 * 1024 + i);
    make(QStringLiteral("Bench.zomo"), 4000);
    return total;
}

bool readAllFd(int fd, char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, size_t(std::min<qint64>(n, 1 << 20)));
        if (got <= 0)
            return false;
        p += got;
        n -= got;
    }
    return true;
}

bool writeAllFd(int fd, const char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, p, size_t(n));
        if (put <= 0)
            return false;
        p += put;
        n -= put;
    }
    return true;
}

// The bare copy: [name length][name][size] then the bytes, per file; the receiver writes
// name + ".tmp", fsyncs, renames.
double bareCopy(const QString &show, const QString &dest)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    ::listen(listener, 1);
    std::thread server([listener, dest] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(mib);
        for (;;) {
            quint32 nameLen = 0;
            if (!readAllFd(fd, reinterpret_cast<char *>(&nameLen), 4) || nameLen == 0)
                break;
            QByteArray name(nameLen, '\0');
            qint64 size = 0;
            readAllFd(fd, name.data(), nameLen);
            readAllFd(fd, reinterpret_cast<char *>(&size), 8);
            const QByteArray target = (dest + QLatin1Char('/')).toUtf8() + name;
            const QByteArray temp = target + ".tmp";
            QDir().mkpath(QFileInfo(QString::fromUtf8(target)).absolutePath());
            const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            for (qint64 left = size; left > 0;) {
                const qint64 n = std::min<qint64>(left, mib);
                readAllFd(fd, buffer.data(), n);
                writeAllFd(out, buffer.data(), n);
                left -= n;
            }
            ::fsync(out);
            ::close(out);
            ::rename(temp.constData(), target.constData());
        }
        const char ok = 1;
        writeAllFd(fd, &ok, 1);
        ::close(fd);
    });
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    std::vector<char> buffer(mib);
    QDirIterator it(show, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QDir(show).relativeFilePath(path).toUtf8();
        const qint64 size = QFileInfo(path).size();
        const quint32 nameLen = quint32(name.size());
        writeAllFd(fd, reinterpret_cast<const char *>(&nameLen), 4);
        writeAllFd(fd, name.constData(), name.size());
        writeAllFd(fd, reinterpret_cast<const char *>(&size), 8);
        const int in = ::open(path.toUtf8().constData(), O_RDONLY);
        for (qint64 left = size; left > 0;) {
            const ssize_t n = ::read(in, buffer.data(), size_t(std::min<qint64>(left, mib)));
            if (n <= 0)
                break;
            writeAllFd(fd, buffer.data(), n);
            left -= n;
        }
        ::close(in);
    }
    const quint32 end = 0;
    writeAllFd(fd, reinterpret_cast<const char *>(&end), 4);
    char ok = 0;
    readAllFd(fd, &ok, 1);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ::close(fd);
    server.join();
    ::close(listener);
    return ms;
}

double ourPush(SyncTransfer &pusher, int port, const QString &show)
{
    bool done = false;
    bool ok = false;
    const auto conn =
        QObject::connect(&pusher, &SyncTransfer::finished, [&](bool good, const QString &message) {
            done = true;
            ok = good;
            if (!good)
                std::fprintf(stderr, "push failed: %s\n", qUtf8Printable(message));
        });
    QElapsedTimer timer;
    timer.start();
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show, QStringLiteral("Bench"),
                  QStringLiteral("force"));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(conn);
    return ok ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/dev/shm/zm-transfer-bench-%1")
                                        .arg(QCoreApplication::applicationPid());
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QDir(root).removeRecursively();
    const QString show = root + QStringLiteral("/show");
    const QString recv = root + QStringLiteral("/recv");
    const qint64 bytes = makeShow(show);

    QElapsedTimer keyTimer;
    keyTimer.start();
    deriveShowLinkKey(QStringLiteral("BENCH234"));
    const double keyMs = double(keyTimer.nsecsElapsed()) / 1e6;

    qputenv("ZOMO_SYNC_PORT", "0");
    SyncTransfer receiver;
    receiver.setPin(QStringLiteral("BENCH234"));
    receiver.startServer(recv);
    QDeadlineTimer deadline(10000);
    while (receiver.livePort() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    SyncTransfer pusher;
    pusher.setPin(QStringLiteral("BENCH234"));

    std::vector<double> ours;
    std::vector<double> bare;
    for (int r = 0; r < rounds; ++r) {
        // Turns: odd rounds start with the push, even rounds with the bare copy.
        const QString bareDest = root + QStringLiteral("/bare");
        const auto runOurs = [&] {
            QDir(recv + QStringLiteral("/Bench")).removeRecursively();
            const double ms = ourPush(pusher, receiver.livePort(), show);
            QDir(recv + QStringLiteral("/Bench")).removeRecursively();
            return ms;
        };
        const auto runBare = [&] {
            QDir(bareDest).removeRecursively();
            const double ms = bareCopy(show, bareDest);
            QDir(bareDest).removeRecursively();
            return ms;
        };
        double p = 0;
        double b = 0;
        if (r % 2 == 0) {
            p = runOurs();
            b = runBare();
        } else {
            b = runBare();
            p = runOurs();
        }
        if (p < 0) {
            QDir(root).removeRecursively();
            return 1;
        }
        ours.push_back(p);
        bare.push_back(b);
        std::printf("round %d: push %.0f ms, bare copy %.0f ms\n", r + 1, p, b);
    }
    receiver.stopServer();
    QDir(root).removeRecursively();
    const double mb = double(bytes) / double(mib);
    const double ourRate = mb / (median(ours) / 1000.0);
    const double bareRate = mb / (median(bare) / 1000.0);
    std::printf("show folder: %.0f MB in %d files\n", mb, 304);
    std::printf("push (SyncTransfer, force): %.0f MB/s (median %.0f ms)\n", ourRate, median(ours));
    std::printf("baseline (bare loopback copy, write+fsync+rename): %.0f MB/s (median %.0f ms)\n",
                bareRate, median(bare));
    std::printf("ratio: %.2fx (goal >= 0.8x)\n", ourRate / bareRate);
    std::printf("show-link key derivation: %.0f ms\n", keyMs);
    return 0;
}
