#include "diagnostics/selftestharness.h"
#include "diagnostics/synctestrun.h"

#include "net/synctransfer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace synctest
{

namespace
{

enum class Protocol { Older, Current };

// The form of a real nonce, the same on every run; and proofs that no key went into.
const QByteArray fakeNonce = QByteArrayLiteral("0123456789abcdef0123456789abcdef");
const QByteArray fakeAcceptance = "{\"proof\":\"" + QByteArray(64, 'a') + "\"}";
const QByteArray probeAnswer = "{\"proof\":\"" + QByteArray(64, 'b') + "\",\"nonce\":\"ab\"}";

// The receiving side of the protocol on its own thread: challenges, ignores the answer, accepts
// with a made-up proof and reports what the sender wrote next.
void fakeReceiverServe(Protocol protocol, std::atomic<bool> &ready, QByteArray &result)
{
    QTcpServer server;
    const bool listening = server.listen(QHostAddress::LocalHost, quint16(fakeReceiverPort));
    ready = true;
    if (!listening || !server.waitForNewConnection(8000))
        return;
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    if (!socket)
        return;
    const bool current = protocol == Protocol::Current;
    writeTestFrame(*socket, current ? "AUT2" : "AUTH", "{\"nonce\":\"" + fakeNonce + "\"}");
    readTestFrame(*socket, 5000);
    if (current)
        writeTestFrame(*socket, "AOK2", fakeAcceptance);
    else
        writeTestFrame(*socket, "AOKY", {});
    result = readTestFrame(*socket, 3000);
    socket->close();
}

QByteArray fakeReceiverPush(Run &run, Protocol protocol)
{
    std::atomic<bool> ready{false};
    QByteArray result;
    std::thread serve(fakeReceiverServe, protocol, std::ref(ready), std::ref(result));
    while (!ready.load()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The push fails: the fake never pairs for real and the retries find the port closed.
    bool done = false;
    const auto c = QObject::connect(&run.sender, &SyncTransfer::finished,
                                    [&done](bool, const QString &) { done = true; });
    run.sender.pushTo(QStringLiteral("127.0.0.1"), fakeReceiverPort, run.show,
                      QStringLiteral("TestShow"), QStringLiteral("quick"));
    waitSliced(done);
    QObject::disconnect(c);
    serve.join();
    return result;
}

} // namespace

AttackFlags runPairingAttacks(Run &run)
{
    AttackFlags flags;
    const QByteArray oldTag = fakeReceiverPush(run, Protocol::Older);
    const QByteArray newTag = fakeReceiverPush(run, Protocol::Current);
    qInfo("[selftest] SYNCTEST fake receiver: old protocol got after 'paired' '%s', new protocol "
          "'%s' (must not be HELO)",
          oldTag.constData(), newTag.constData());
    flags.oldNotHelo = oldTag != "HELO";
    flags.newNotHelo = newTag != "HELO";

    // Four digits are not a pairing code: the receiver does not start and says why.
    {
        SyncTransfer weak;
        weak.setPin(QStringLiteral("1234"));
        weak.startServer(run.b + QStringLiteral("/weak"));
        waitWithEvents(300);
        flags.weakRefused = !weak.property("pinOk").toBool() &&
                            weak.status().contains(QStringLiteral("8-character"));
        weak.stopServer();
    }

    // A connection that never speaks delays a real push by seconds only.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), quint16(receiverPort));
    silent.waitForConnected(1000);
    waitWithEvents(200);
    QElapsedTimer silentTimer;
    silentTimer.start();
    const bool silentPushed = run.pushAndWait(QStringLiteral("quick"));
    const qint64 silentMs = silentTimer.elapsed();
    silent.abort();
    flags.silentOk = silentPushed && silentMs < 12000;

    // Wrong answers from another address lock out that address only.
    int connections = 0;
    int reachedCheck = 0;
    for (int i = 0; i < 5; ++i) {
        QTcpSocket probe;
        probe.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(receiverPort));
        if (!probe.waitForConnected(1000))
            continue;
        ++connections;
        const QByteArray tag = readTestFrame(probe, 6000);
        if (tag == "AUTH" || tag == "AUT2")
            ++reachedCheck;
        writeTestFrame(probe, tag == "AUTH" ? "PROV" : "PRV2", probeAnswer);
        readTestFrame(probe, 1500);
        probe.abort();
    }
    QElapsedTimer probeTimer;
    probeTimer.start();
    const bool probePushed = run.pushAndWait(QStringLiteral("quick"));
    const qint64 probeMs = probeTimer.elapsed();
    flags.probeOk = connections == 5 && reachedCheck >= 1 && probePushed && probeMs < 6000;
    qInfo("[selftest] SYNCTEST weak 4-digit code refused=%d · silent connection: push=%d in %lld "
          "ms · %d connections from 127.0.0.2 (%d reached the code check): push=%d in %lld ms",
          int(flags.weakRefused), int(silentPushed), static_cast<long long>(silentMs), connections,
          reachedCheck, int(probePushed), static_cast<long long>(probeMs));
    run.receiver.stopServer();
    return flags;
}

} // namespace synctest
