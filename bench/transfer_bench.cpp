// Pushing a show folder (large and small files) to a receiver on this machine: SyncTransfer's
// push and receiving server against a bare loopback TCP copy that writes each file to a
// temporary sibling, syncs it and renames it into place, as the receiver does. Rounds alternate
// which side goes first; the median of the rounds' ratios is the figure. Also prints the time of
// one show-link key derivation and the clock-lock error of a follower over loopback UDP against a
// master whose clock runs 12,345.6 ms ahead.
//
// Usage: bench_transfer [folder] [rounds]   (default: /dev/shm, else the temporary folder; 9)
// Everything happens in a new folder of the bench's own under the given one, which is removed
// at the end; the given folder itself is never emptied or removed.

#include "net/netsync.h"
#include "net/pairingcode.h"
#include "net/synctransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr qint64 mib = 1024 * 1024;
constexpr double masterSkewMs = 12345.6;
const QString benchCode = QStringLiteral("BENCH234");

struct ShowMade {
    qint64 bytes = 0;
    int files = 0;
};

ShowMade makeShow(const QString &dir)
{
    ShowMade made;
    QByteArray chunk(mib, Qt::Uninitialized);
    quint32 x = 12345;
    for (char &c : chunk) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    const auto make = [&](const QString &rel, qint64 size) {
        const QString path = dir + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        for (qint64 left = size; left > 0; left -= mib)
            f.write(chunk.constData(), std::min(left, mib));
        made.bytes += size;
        ++made.files;
    };
    for (int i = 0; i < 3; ++i)
        make(QStringLiteral("media/large%1.mov").arg(i), 80 * mib + i);
    for (int i = 0; i < 300; ++i)
        make(QStringLiteral("media/stills/s%1.png").arg(i), 100 * 1024 + i);
    make(QStringLiteral("Bench.zomo"), 4000);
    return made;
}

// Removes a folder that the bench made inside its own work folder, and nothing else.
void removeOwnFolder(const QTemporaryDir &work, const QString &path)
{
    const QString root = QDir(work.path()).absolutePath() + QLatin1Char('/');
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!work.isValid() || work.path().isEmpty() || !clean.startsWith(root) ||
        clean.size() <= root.size())
        return;
    QDir(clean).removeRecursively();
}

bool readAllFd(int fd, char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, size_t(std::min<qint64>(n, mib)));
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

// The bare copy: [name length][name][size] then the bytes, per file, in 1 MiB blocks; the
// receiver writes name + ".tmp", fsyncs, renames. -1 when the loopback socket fails.
double bareCopy(const QString &show, const QString &dest)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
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

// The push on SyncTransfer's threads; the main thread sleeps in its event loop meanwhile.
double ourPush(SyncTransfer &pusher, int port, const QString &show)
{
    bool ok = false;
    QEventLoop loop;
    const auto conn = QObject::connect(
        &pusher, &SyncTransfer::finished, &loop, [&](bool good, const QString &message) {
            ok = good;
            if (!good)
                std::fprintf(stderr, "push failed: %s\n", qUtf8Printable(message));
            loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show, QStringLiteral("Bench"),
                  QStringLiteral("force"));
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(conn);
    return ok ? ms : -1;
}

// Sleeps in the event loop until the condition holds (checked whenever `sender` emits `signal`
// and at the end) or the time is up.
template <typename Object, typename Signal, typename Condition>
bool waitUntil(Object *sender, Signal signal, Condition condition, int limitMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

struct ClockResult {
    bool locked = false;
    double offsetMs = 0;
    double roundTripMs = 0;
    int samples = 0;
};

// A master whose clock runs 12,345.6 ms ahead and a follower, each with a UDP socket on the
// loopback address standing in for the show network's group.
ClockResult clockLockOverLoopback()
{
    setShowLinkCode(benchCode);
    NetSync master;
    NetSync follower;
    master.setMachineName(QStringLiteral("BENCH-MASTER"));
    master.setRole(1);
    master.setClockSkewForTest(masterSkewMs);
    follower.setMachineName(QStringLiteral("BENCH-FOLLOWER"));
    follower.setRole(3);
    QUdpSocket masterSocket;
    QUdpSocket followerSocket;
    masterSocket.bind(QHostAddress::LocalHost, 0);
    followerSocket.bind(QHostAddress::LocalHost, 0);
    const auto wire = [](QUdpSocket &from, QUdpSocket &to, NetSync &receiver) {
        QObject::connect(&to, &QUdpSocket::readyRead, &receiver, [&to, &receiver] {
            while (to.hasPendingDatagrams()) {
                const QNetworkDatagram d = to.receiveDatagram();
                receiver.takeSyncDatagram(d.data(), d.senderAddress());
            }
        });
        const quint16 port = to.localPort();
        return [&from, port](const QByteArray &datagram, const QHostAddress &, quint16) {
            return from.writeDatagram(datagram, QHostAddress::LocalHost, port);
        };
    };
    master.runWithoutNetwork(wire(masterSocket, followerSocket, follower));
    follower.runWithoutNetwork(wire(followerSocket, masterSocket, master));
    QTimer beacons;
    QObject::connect(&beacons, &QTimer::timeout, &master, [&] {
        master.sendBeacon();
        follower.sendBeacon();
        follower.queryClock();
    });
    beacons.start(20);
    QTimer check;
    check.start(20);
    waitUntil(
        &check, &QTimer::timeout,
        [&] {
            return follower.clockLock().locked() &&
                   follower.clockLock().sampleCount() >= SyncClockLock::ringSize;
        },
        5000);
    ClockResult r;
    r.locked = follower.clockLock().locked();
    r.offsetMs = follower.clockLock().bestOffsetMs();
    r.roundTripMs = follower.clockLock().bestRoundTripMs();
    r.samples = follower.clockLock().sampleCount();
    master.setEnabled(false);
    follower.setEnabled(false);
    return r;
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
    QString base;
    if (argc > 1) {
        base = QString::fromLocal8Bit(argv[1]);
        if (base.trimmed().isEmpty()) {
            std::fprintf(stderr, "bench_transfer: the folder argument is empty - refused\n");
            return 2;
        }
    } else {
        base = QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath();
    }
    if (!QFileInfo(base).isDir()) {
        std::fprintf(stderr, "bench_transfer: %s is not a folder - refused\n", qPrintable(base));
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 9;
    // The bench's own folder; only it and what the bench makes in it are ever removed.
    const QTemporaryDir work(
        QDir(base).absoluteFilePath(QStringLiteral("zm-transfer-bench-XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "bench_transfer: cannot make a folder under %s\n", qPrintable(base));
        return 1;
    }
    const QString show = work.filePath(QStringLiteral("show"));
    const QString recv = work.filePath(QStringLiteral("recv"));
    const QString bareDest = work.filePath(QStringLiteral("bare"));
    const ShowMade made = makeShow(show);

    QElapsedTimer keyTimer;
    keyTimer.start();
    deriveShowLinkKey(benchCode);
    const double keyMs = double(keyTimer.nsecsElapsed()) / 1e6;

    qputenv("ZOMO_SYNC_PORT", "0");
    SyncTransfer receiver;
    receiver.setPin(benchCode);
    receiver.startServer(recv);
    if (!waitUntil(
            &receiver, &SyncTransfer::stateChanged, [&] { return receiver.livePort() > 0; },
            10000)) {
        std::fprintf(stderr, "bench_transfer: the receiver did not start: %s\n",
                     qUtf8Printable(receiver.status()));
        return 1;
    }
    SyncTransfer pusher;
    pusher.setPin(benchCode);

    std::vector<double> ours;
    std::vector<double> bare;
    const QString received = recv + QStringLiteral("/Bench");
    for (int r = 0; r < rounds; ++r) {
        const auto runOurs = [&] {
            removeOwnFolder(work, received);
            const double ms = ourPush(pusher, receiver.livePort(), show);
            removeOwnFolder(work, received);
            return ms;
        };
        const auto runBare = [&] {
            removeOwnFolder(work, bareDest);
            const double ms = bareCopy(show, bareDest);
            removeOwnFolder(work, bareDest);
            return ms;
        };
        // Turns: even rounds start with the push, odd rounds with the bare copy.
        double p = 0;
        double b = 0;
        if (r % 2 == 0) {
            p = runOurs();
            b = runBare();
        } else {
            b = runBare();
            p = runOurs();
        }
        if (p < 0 || b < 0)
            return 1;
        ours.push_back(p);
        bare.push_back(b);
        std::printf("round %d: push %.0f ms, bare copy %.0f ms, ratio %.2fx\n", r + 1, p, b, b / p);
    }
    receiver.stopServer();

    const ClockResult clock = clockLockOverLoopback();
    const double mb = double(made.bytes) / double(mib);
    const double ourRate = mb / (median(ours) / 1000.0);
    const double bareRate = mb / (median(bare) / 1000.0);
    std::printf("show folder: %.0f MB in %d files\n", mb, made.files);
    std::printf("push (SyncTransfer, force): %.0f MB/s (median %.0f ms)\n", ourRate, median(ours));
    std::printf("baseline (bare loopback copy, write+fsync+rename): %.0f MB/s (median %.0f ms)\n",
                bareRate, median(bare));
    // Each round's pair ran back to back, so its ratio is the least disturbed by a load that
    // comes and goes on a shared machine.
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(bare[i] / ours[i]);
    std::printf("ratio: %.2fx, median of the rounds' ratios (goal >= 0.8x); ratio of the medians "
                "%.2fx\n",
                median(ratios), ourRate / bareRate);
    std::printf("show-link key derivation: %.0f ms\n", keyMs);
    if (clock.locked)
        std::printf("clock lock over loopback UDP: offset %.4f ms against a skew of %.1f ms, "
                    "error %.4f ms (best round trip %.3f ms of %d samples)\n",
                    clock.offsetMs, masterSkewMs, std::abs(clock.offsetMs - masterSkewMs),
                    clock.roundTripMs, clock.samples);
    else
        std::printf("clock lock over loopback UDP: not locked within 5 s\n");
    return 0;
}
