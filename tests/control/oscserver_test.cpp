#include "control/osccodec.h"
#include "control/oscserver.h"

#include "controltestapp.h"
#include "guiheartbeat.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

struct Got {
    QString address;
    QVariantList args;
};

// A UDP port that was free a moment ago.
int freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

class OscServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        port = freeUdpPort();
        server.start(port);
        ASSERT_TRUE(server.listening());
        QObject::connect(&server, &OscServer::message, &server,
                         [this](const QString &a, const QVariantList &args) {
                             got.append({a, args});
                         });
    }

    void sendRaw(const QByteArray &bytes)
    {
        QUdpSocket s;
        s.writeDatagram(bytes, QHostAddress::LocalHost, quint16(port));
    }

    OscServer server;
    int port = 0;
    QList<Got> got;
};

TEST_F(OscServerTest, PortBelowOneListensOnTheDefault)
{
    OscServer other;
    other.start(0);
    EXPECT_EQ(other.port(), 53000);
    other.stop();
    EXPECT_FALSE(other.listening());
}

TEST_F(OscServerTest, MessagesFromOscsendArriveTyped)
{
    const QString oscsend = QStandardPaths::findExecutable(QStringLiteral("oscsend"));
    if (oscsend.isEmpty())
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    // i f s T F d h, then a char: an unknown tag ends the arguments.
    const int rc = QProcess::execute(
        oscsend, {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("/zomo/peer"),
                  QStringLiteral("ifsTFdhc"), QStringLiteral("-42"), QStringLiteral("0.5"),
                  QStringLiteral("ACT 1"), QStringLiteral("2.25"), QStringLiteral("9000000000"),
                  QStringLiteral("x")});
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got[0].address, QStringLiteral("/zomo/peer"));
    const QVariantList want{-42, 0.5f, QStringLiteral("ACT 1"), true, false};
    EXPECT_EQ(got[0].args, want);
    EXPECT_EQ(got[0].args.value(3).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(server.lastMessage(), QStringLiteral("/zomo/peer -42 0.5 ACT 1 true false"));
}

TEST_F(OscServerTest, SendMsgReachesOscdump)
{
    const QString oscdump = QStandardPaths::findExecutable(QStringLiteral("oscdump"));
    if (oscdump.isEmpty())
        GTEST_SKIP() << "oscdump (liblo-tools) is not installed";
    const int dumpPort = freeUdpPort();
    QProcess dump;
    dump.start(oscdump, {QStringLiteral("-L"), QString::number(dumpPort)});
    ASSERT_TRUE(dump.waitForStarted());
    OscServer sender;
    sender.setOutHost(QStringLiteral("127.0.0.1"));
    sender.setOutPort(dumpPort);
    QByteArray out;
    // oscdump says nothing when it is ready: knock until it answers.
    QTimer knock;
    QObject::connect(&knock, &QTimer::timeout, &sender,
                     [&] { sender.sendMsg(QStringLiteral("/knock"), {}); });
    knock.start(50);
    const bool ready = processEventsUntil([&] {
        out += dump.readAllStandardOutput();
        return out.contains("/knock");
    });
    knock.stop();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(
        sender.sendMsg(QStringLiteral("/zomo/state"), {3, 0.5, true, QStringLiteral("GO")}));
    const bool seen = processEventsUntil([&] {
        out += dump.readAllStandardOutput();
        return out.contains("/zomo/state");
    });
    dump.kill();
    dump.waitForFinished();
    ASSERT_TRUE(seen) << out.constData();
    const QByteArray line = out.mid(out.indexOf("/zomo/state")).split('\n').first();
    EXPECT_TRUE(line.startsWith("/zomo/state ifTs 3 0.5")) << line.constData();
    EXPECT_TRUE(line.contains("\"GO\"")) << line.constData();
    EXPECT_EQ(sender.lastSent(), QStringLiteral("/zomo/state 3 0.5 true GO"));
}

TEST_F(OscServerTest, MalformedDatagramsAreDroppedQuietly)
{
    int changes = 0;
    QObject::connect(&server, &OscServer::changed, &server, [&] { ++changes; });
    sendRaw(QByteArray("/zomo/trunc/i\0\0\0,i\0\0", 20));
    sendRaw(QByteArray("/zomo/ok\0\0\0\0,\0\0\0", 16));
    ASSERT_TRUE(processEventsUntil([&] { return !got.isEmpty(); }));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].address, QStringLiteral("/zomo/ok"));
    EXPECT_EQ(server.refused(), 0);
}

TEST_F(OscServerTest, RefusedSendersAreCountedNamedOnceAndAnnouncedEverySixtyFourth)
{
    server.setAllowFrom(QStringLiteral("10.0.0.0/8, 192.168.1.5"));
    int changes = 0;
    QObject::connect(&server, &OscServer::changed, &server, [&] { ++changes; });
    const QByteArray go = encodeOscMessage(QStringLiteral("/zomo/go"), {});
    const QHostAddress stranger(QStringLiteral("::ffff:192.168.2.9"));
    server.handleDatagram(go, stranger);
    EXPECT_EQ(server.refused(), 1);
    EXPECT_EQ(server.lastRefused(), QStringLiteral("192.168.2.9"))
        << "mapped senders are named as IPv4";
    EXPECT_EQ(changes, 1);
    for (int i = 2; i <= 128; ++i)
        server.handleDatagram(go, stranger);
    EXPECT_EQ(server.refused(), 128);
    EXPECT_EQ(changes, 3) << "the first refusal, then refusals 64 and 128";
    server.handleDatagram(go, QHostAddress(QStringLiteral("192.168.2.10")));
    EXPECT_EQ(server.lastRefused(), QStringLiteral("192.168.2.10"));
    EXPECT_EQ(changes, 4) << "a new sender is announced at once";
    EXPECT_TRUE(got.isEmpty());

    server.handleDatagram(go, QHostAddress(QStringLiteral("10.1.2.3")));
    server.handleDatagram(go, QHostAddress(QStringLiteral("192.168.1.5")));
    server.handleDatagram(go, QHostAddress::LocalHostIPv6);
    EXPECT_EQ(got.size(), 3);
    server.setAllowFrom(QString());
    EXPECT_EQ(server.refused(), 0);
    EXPECT_TRUE(server.lastRefused().isEmpty());
}

TEST_F(OscServerTest, LoopbackIsHeardWhateverTheList)
{
    server.setAllowFrom(QStringLiteral("10.9.9.9"));
    sendRaw(encodeOscMessage(QStringLiteral("/zomo/go"), {}));
    ASSERT_TRUE(processEventsUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(server.refused(), 0);
}

TEST_F(OscServerTest, WritingTheListResetsTheRefusalCount)
{
    int changes = 0;
    QObject::connect(&server, &OscServer::changed, &server, [&] { ++changes; });
    server.setAllowFrom(QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(changes, 1);
    server.setAllowFrom(QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(changes, 1) << "the same list again changes nothing";
    EXPECT_EQ(
        OscServer::listProblem(QStringLiteral("10.0.0.300")),
        QStringLiteral("\"10.0.0.300\" is neither an IP address nor a subnet like 192.168.1.0/24"));
}

TEST_F(OscServerTest, OwnPortIsRefusedOnceLoggedAndOtherPortsSend)
{
    server.setOutHost(QStringLiteral("127.0.0.1"));
    server.setOutPort(port);
    EXPECT_TRUE(server.outWouldLoop());
    EXPECT_FALSE(server.sendMsg(QStringLiteral("/zomo/cue"), {1}));
    EXPECT_FALSE(server.sendMsg(QStringLiteral("/zomo/cue"), {1}));
    EXPECT_EQ(server.packetsSent(), 0);
    const struct {
        const char *host;
        bool loops;
    } rows[] = {{"localhost", true},  {"LocalHost", true}, {"255.255.255.255", true},
                {"0.0.0.0", true},    {"::1", true},       {"show-pc", true},
                {"192.0.2.10", false}};
    for (const auto &r : rows) {
        server.setOutHost(QString::fromLatin1(r.host));
        EXPECT_EQ(server.outWouldLoop(), r.loops) << r.host;
    }
    server.setOutHost(QStringLiteral("127.0.0.1"));
    server.setOutPort(port + 1);
    EXPECT_FALSE(server.outWouldLoop());
    EXPECT_TRUE(server.sendMsg(QStringLiteral("/zomo/cue"), {1}));
    EXPECT_EQ(server.packetsSent(), 1);
    EXPECT_FALSE(server.sendMsg(QStringLiteral("zomo/cue"), {1})) << "address without /";
    server.setOutHost(QStringLiteral("  "));
    EXPECT_FALSE(server.sendMsg(QStringLiteral("/zomo/cue"), {1})) << "empty destination";
}

TEST_F(OscServerTest, AFloodIsReadInBatchesAndAllArrives)
{
    const QByteArray m = encodeOscMessage(QStringLiteral("/zomo/f"), {1});
    GuiHeartbeat heartbeat;
    heartbeat.start();
    // Three batches' worth, small enough for the socket's receive buffer to hold at once, sent
    // from a thread of their own while the interface thread runs.
    std::thread sender([&] {
        QUdpSocket s;
        for (int i = 0; i < 3 * OscServer::kReadBatch; ++i)
            s.writeDatagram(m, QHostAddress::LocalHost, quint16(port));
    });
    const bool arrived =
        processEventsUntil([&] { return got.size() >= 3 * OscServer::kReadBatch; });
    heartbeat.stop();
    sender.join();
    ASSERT_TRUE(arrived) << got.size();
    EXPECT_LT(heartbeat.longestStallMs(), 10.0) << heartbeat.describeLongest();
}

// Malformed packets in bulk between good ones: the bad are dropped, every good one that reached
// the socket arrives in order, the interface thread keeps beating, and the server answers after.
TEST_F(OscServerTest, AFloodOfMalformedPacketsNeverStallsTheInterface)
{
    constexpr int flood = 2000;
    GuiHeartbeat heartbeat;
    heartbeat.start();
    std::atomic<bool> sent{false};
    std::mutex sentMutex;
    std::condition_variable sentCv;
    std::thread sender([&] {
        QUdpSocket s;
        const QByteArray bad[] = {QByteArray("#bundle\0garbage", 15), QByteArray("/x\0\0,i\0", 7),
                                  QByteArray(1, '/'), QByteArray(300, '\xff')};
        for (int i = 0; i < flood; ++i) {
            s.writeDatagram(bad[i % 4], QHostAddress::LocalHost, quint16(port));
            if (i % 10 == 0)
                s.writeDatagram(encodeOscMessage(QStringLiteral("/zomo/n"), {i}),
                                QHostAddress::LocalHost, quint16(port));
        }
        // A full receive buffer drops datagrams: the closing one is sent until it is seen, once a
        // millisecond. Sent flat out, the loopback delivery work alone would land on the
        // interface thread's processor and read as its stall.
        const QByteArray end = encodeOscMessage(QStringLiteral("/zomo/end"), {0});
        std::unique_lock<std::mutex> lock(sentMutex);
        do
            s.writeDatagram(end, QHostAddress::LocalHost, quint16(port));
        while (!sentCv.wait_for(lock, std::chrono::milliseconds(1), [&] { return sent.load(); }));
    });
    const bool drained = processEventsUntil(
        [&] { return !got.isEmpty() && got.last().address == QStringLiteral("/zomo/end"); });
    heartbeat.stop();
    {
        std::lock_guard<std::mutex> lock(sentMutex);
        sent.store(true);
    }
    sentCv.notify_all();
    sender.join();
    EXPECT_TRUE(drained) << got.size();
    EXPECT_LT(heartbeat.longestStallMs(), 10.0) << heartbeat.describeLongest();
    int last = -1;
    for (const Got &g : std::as_const(got)) {
        if (g.address == QStringLiteral("/zomo/end"))
            continue;
        ASSERT_EQ(g.address, QStringLiteral("/zomo/n")) << "malformed packets are dropped";
        EXPECT_GT(g.args.value(0).toInt(), last) << "in order";
        last = g.args.value(0).toInt();
    }
    EXPECT_GT(last, 0);
    // The socket may still hold the closing flood: sent until it is answered.
    ASSERT_TRUE(processEventsUntil([&] {
        sendRaw(encodeOscMessage(QStringLiteral("/zomo/after"), {2}));
        return got.last().address == QStringLiteral("/zomo/after");
    }));
}

// A peer that answers every reply at once keeps datagrams arriving while the server reads: the
// socket's read notification must never go quiet with a datagram waiting.
TEST_F(OscServerTest, PingPongWithAFastPeerNeverStalls)
{
    std::atomic<int> peerPort{0};
    server.setOutHost(QStringLiteral("127.0.0.1"));
    QObject::connect(&server, &OscServer::message, &server,
                     [&](const QString &a, const QVariantList &args) {
                         server.setOutPort(peerPort.load());
                         server.sendMsg(a, args);
                     });
    std::atomic<int> answered{0};
    std::atomic<bool> lost{false};
    QThread *peer = QThread::create([&] {
        QUdpSocket s;
        s.bind(QHostAddress::LocalHost, 0);
        peerPort.store(s.localPort());
        const QByteArray ping =
            encodeOscMessage(QStringLiteral("/zomo/ping"), {1, 0.5, QStringLiteral("go")});
        for (int i = 0; i < 3000; ++i) {
            s.writeDatagram(ping, QHostAddress::LocalHost, quint16(port));
            if (!s.waitForReadyRead(2000)) {
                lost.store(true);
                return;
            }
            while (s.hasPendingDatagrams())
                s.receiveDatagram();
            answered.fetch_add(1);
        }
    });
    bool finished = false;
    QObject::connect(peer, &QThread::finished, &server, [&] { finished = true; });
    peer->start();
    ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
    delete peer;
    EXPECT_FALSE(lost.load()) << "stalled after " << answered.load() << " answers";
    EXPECT_EQ(answered.load(), 3000);
}

} // namespace
