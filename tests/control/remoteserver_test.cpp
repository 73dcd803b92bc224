#include "control/remotepairing.h"
#include "control/remotepreview.h"
#include "control/remoteserver.h"
#include "tests/control/controltestapp.h"
#include "tests/control/guiheartbeat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::AnyIPv4, 0))
            continue;
        const int p = probe.serverPort();
        probe.close();
        QUdpSocket udp;
        if (p < 65534 && udp.bind(QHostAddress::AnyIPv4, quint16(p + 1)))
            return p;
    }
    return 0;
}

QByteArray masked(int opcode, const QByteArray &payload, bool fin = true)
{
    QByteArray f;
    f.append(char((fin ? 0x80 : 0) | opcode));
    const qsizetype n = payload.size();
    if (n < 126) {
        f.append(char(0x80 | n));
    } else if (n <= 65535) {
        f.append(char(0x80 | 126));
        f.append(char(n >> 8));
        f.append(char(n & 0xFF));
    } else {
        f.append(char(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            f.append(char((quint64(n) >> (8 * i)) & 0xFF));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(key, 4);
    for (qsizetype i = 0; i < n; ++i)
        f.append(char(payload[i] ^ key[i % 4]));
    return f;
}

// A raw client: writes the request and masked frames, reads the server's frames.
struct Client {
    QTcpSocket sock;
    QByteArray in;
    QList<QByteArray> messages;
    QByteArray controlBytes;
    bool closed = false;

    explicit Client(int port)
    {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { in += sock.readAll(); parse(); });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { closed = true; });
        sock.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    bool connected()
    {
        return processEventsUntil([this] { return sock.state() == QAbstractSocket::ConnectedState; });
    }
    bool upgrade(const QByteArray &extra = {})
    {
        if (!connected())
            return false;
        sock.write("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
                   extra);
        return processEventsUntil([this] { return upgraded; });
    }
    void send(const QByteArray &json) { sock.write(masked(1, json)); }
    // The next message, waiting for it; "" when none comes.
    QByteArray next(int timeoutMs = 3000)
    {
        if (!processEventsUntil([this] { return !messages.isEmpty(); }, timeoutMs))
            return {};
        return messages.takeFirst();
    }
    QJsonObject nextObject() { return QJsonDocument::fromJson(next()).object(); }
    bool waitClosed() { return processEventsUntil([this] { return closed; }); }

    bool upgraded = false;
    void parse()
    {
        if (!upgraded) {
            const qsizetype d = in.indexOf("\r\n\r\n");
            if (d < 0)
                return;
            if (in.startsWith("HTTP/1.1 101"))
                upgraded = true;
            httpHead = in.left(d);
            in.remove(0, d + 4);
            if (!upgraded)
                return;
        }
        for (;;) {
            if (in.size() < 2)
                return;
            const auto *b = reinterpret_cast<const quint8 *>(in.constData());
            qsizetype header = 2;
            quint64 len = b[1] & 0x7F;
            if (len == 126) {
                if (in.size() < 4)
                    return;
                len = (quint64(b[2]) << 8) | b[3];
                header = 4;
            } else if (len == 127) {
                if (in.size() < 10)
                    return;
                len = 0;
                for (int i = 2; i < 10; ++i)
                    len = (len << 8) | b[i];
                header = 10;
            }
            if (in.size() < header + qsizetype(len))
                return;
            if ((b[0] & 0x0F) == 1)
                messages.append(in.mid(header, qsizetype(len)));
            else
                controlBytes += in.left(header + qsizetype(len));
            in.remove(0, header + qsizetype(len));
        }
    }
    QByteArray httpHead;
};

QByteArray httpExchange(int port, const QByteArray &request, QByteArray *body = nullptr)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    QByteArray all;
    bool closed = false;
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { all += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { closed = true; });
    if (!processEventsUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return {};
    s.write(request);
    if (!processEventsUntil([&] { return closed; }))
        return "NOT CLOSED";
    const qsizetype d = all.indexOf("\r\n\r\n");
    if (body)
        *body = all.mid(d + 4);
    return all.left(d);
}

qint64 g_now = 1000000;
qint64 fakeNow()
{
    return g_now;
}

class RemoteServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        port = freePortPair();
        ASSERT_GT(port, 0);
        server = std::make_unique<RemoteServer>();
        server->setPort(port);
        server->setEnabled(true);
        ASSERT_TRUE(server->enabled());
    }

    // A client that paired with the PIN; the pairing messages are consumed.
    std::unique_ptr<Client> pairedClient(const QByteArray &name = "Tester", QByteArray *token = nullptr)
    {
        auto c = std::make_unique<Client>(port);
        EXPECT_TRUE(c->upgrade());
        c->send("{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\",\"name\":\"" + name + "\"}");
        const QJsonObject paired = c->nextObject();
        EXPECT_EQ(paired.value("t").toString(), "paired");
        if (token)
            *token = paired.value("token").toString().toLatin1();
        EXPECT_EQ(c->next(), "{\"t\":\"authok\"}");
        EXPECT_TRUE(c->next().startsWith("{\"t\":\"layout\",\"layout\":"));
        return c;
    }

    int port = 0;
    std::unique_ptr<RemoteServer> server;
};

} // namespace

TEST_F(RemoteServerTest, HttpAnswers)
{
    const struct {
        const char *request;
        const char *status;
        const char *type;
        const char *body;
    } rows[] = {
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html; charset=utf-8", nullptr},
        {"GET /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html; charset=utf-8", nullptr},
        {"GET /fit.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", nullptr},
        {"GET /auth.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", nullptr},
        {"GET /manifest.webmanifest HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "application/manifest+json",
         nullptr},
        {"GET /?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/plain", "not found"},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/plain", "not found"},
        {"GET /Index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/plain", "not found"},
        {"POST / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "text/plain", "GET only"},
        {"get / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "text/plain", "GET only"},
        {"GET /ws HTTP/1.1\r\nSec-WebSocket-Key: abc\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "text/plain", "websocket upgrade expected"},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain",
         "websocket upgrade expected"},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key:   \r\n\r\n",
         "HTTP/1.1 400 Bad Request", "text/plain", "websocket upgrade expected"},
    };
    for (const auto &r : rows) {
        QByteArray body;
        const QByteArray head = httpExchange(port, r.request, &body);
        const QList<QByteArray> lines = head.split('\n');
        ASSERT_FALSE(lines.isEmpty()) << r.request;
        EXPECT_EQ(lines.first().trimmed(), QByteArray(r.status)) << r.request;
        EXPECT_TRUE(head.contains("Content-Type: " + QByteArray(r.type) + "\r\n")) << r.request;
        EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"))
            << r.request;
        EXPECT_TRUE(head.contains("Cache-Control: no-store\r\nConnection: close")) << r.request;
        if (r.body) {
            EXPECT_EQ(body, QByteArray(r.body)) << r.request;
        } else {
            EXPECT_FALSE(body.isEmpty()) << r.request;
        }
    }
    QByteArray a;
    QByteArray b;
    httpExchange(port, "GET / HTTP/1.1\r\n\r\n", &a);
    httpExchange(port, "GET /index.html HTTP/1.1\r\n\r\n", &b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.contains("<title>ZOMO Remote</title>"));
}

TEST_F(RemoteServerTest, UpgradeAcceptsAnyCaseAndHandlesFramesBehindTheHead)
{
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.sock.write("GET /ws HTTP/1.1\r\nupgrade: WebSocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" +
                 masked(1, "{\"t\":\"ping\",\"ts\":1500}"));
    EXPECT_EQ(c.next(), "{\"t\":\"pong\",\"ts\":1500}");
    EXPECT_TRUE(c.httpHead.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

TEST_F(RemoteServerTest, ControlFramesAndBadFrames)
{
    Client c(port);
    ASSERT_TRUE(c.upgrade());
    c.sock.write(masked(9, "abc"));
    ASSERT_TRUE(processEventsUntil([&] { return c.controlBytes.size() >= 5; }));
    EXPECT_EQ(c.controlBytes, QByteArray("\x8a\x03" "abc"));
    c.controlBytes.clear();
    c.sock.write(masked(8, ""));
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.controlBytes, QByteArray("\x88\x00", 2));

    const QByteArray unmasked("\x81\x02hi", 4);
    QByteArray over = masked(1, "");
    over[1] = char(0x80 | 127);
    over.insert(2, QByteArray("\x00\x00\x00\x00\x00\x04\x00\x01", 8));
    for (const QByteArray &bad : {unmasked, masked(1, "{}", false), over.left(10)}) {
        Client b(port);
        ASSERT_TRUE(b.upgrade());
        b.sock.write(bad);
        EXPECT_TRUE(b.waitClosed()) << bad.toHex().constData();
    }
    // A masked frame of exactly the largest size is read.
    Client big(port);
    ASSERT_TRUE(big.upgrade());
    QByteArray json = "{\"t\":\"ping\",\"ts\":7,\"pad\":\"";
    json += QByteArray(262144 - json.size() - 2, 'x') + "\"}";
    ASSERT_EQ(json.size(), 262144);
    big.sock.write(masked(1, json));
    EXPECT_EQ(big.next(), "{\"t\":\"pong\",\"ts\":7}");
}

TEST_F(RemoteServerTest, PairingProofAndReplay)
{
    QSignalSpy trust(server.get(), &RemoteServer::trustChanged);
    Client a(port);
    ASSERT_TRUE(a.upgrade());
    a.send("{\"t\":\"hello\",\"v\":2}");
    EXPECT_EQ(a.next(), "{\"t\":\"auth\"}");
    a.send("{\"t\":\"proof\",\"mac\":\"00\"}");
    EXPECT_EQ(a.next(), "{\"t\":\"auth\"}");
    // Trusted-only messages before pairing do nothing and get no answer.
    QSignalSpy events(server.get(), &RemoteServer::controlEvent);
    a.send("{\"t\":\"ev\",\"id\":1,\"k\":\"b\",\"v\":127}");
    a.send("{\"t\":\"pin\",\"pin\":123456,\"name\":\"x\"}");
    EXPECT_EQ(a.next(), "{\"t\":\"auth\",\"err\":\"wrong\"}");
    EXPECT_EQ(events.count(), 0);

    const QString pin = server->pin();
    a.send("{\"t\":\"pin\",\"pin\":\"  " + pin.toLatin1() + " \",\"name\":\"" + QByteArray(60, 'N') + "\"}");
    const QJsonObject paired = a.nextObject();
    ASSERT_EQ(paired.value("t").toString(), "paired");
    const QByteArray token = paired.value("token").toString().toLatin1();
    EXPECT_EQ(token.size(), 64);
    EXPECT_EQ(a.next(), "{\"t\":\"authok\"}");
    EXPECT_EQ(a.next(), "{\"t\":\"layout\",\"layout\":{\"v\":1,\"nextId\":1,\"controls\":[]}}");
    ASSERT_EQ(trust.count(), 1);
    EXPECT_EQ(trust.at(0).at(0).toString().toLatin1(), tokenHash(token));
    EXPECT_EQ(trust.at(0).at(1).toString(), QString(40, QLatin1Char('N')));
    EXPECT_TRUE(server->paired());
    EXPECT_TRUE(server->phoneConnected());
    EXPECT_EQ(server->status(), "phone connected");
    EXPECT_NE(server->pin(), pin);

    // The same PIN again is wrong: pairing renewed it.
    Client b(port);
    ASSERT_TRUE(b.upgrade());
    b.send("{\"t\":\"pin\",\"pin\":\"" + pin.toLatin1() + "\",\"name\":\"\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"auth\",\"err\":\"wrong\"}");
    // Reconnection by proof; a hello with a token in the open is sent to the PIN.
    b.send("{\"t\":\"hello\",\"v\":2,\"token\":null}");
    EXPECT_EQ(b.next(), "{\"t\":\"auth\"}");
    b.send("{\"t\":\"hello\",\"v\":2}");
    const QByteArray chal = b.nextObject().value("n").toString().toLatin1();
    ASSERT_EQ(chal.size(), 32);
    b.send("{\"t\":\"hello\",\"v\":2}");
    const QByteArray chal2 = b.nextObject().value("n").toString().toLatin1();
    EXPECT_NE(chal, chal2);
    // A proof for the replaced challenge fails, and uses up the current one.
    b.send("{\"t\":\"proof\",\"mac\":\"" + proofMac(tokenHash(token), chal) + "\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"auth\"}");
    b.send("{\"t\":\"hello\",\"v\":2}");
    const QByteArray chal3 = b.nextObject().value("n").toString().toLatin1();
    const QByteArray mac = proofMac(tokenHash(token), chal3).toUpper();
    b.send("{\"t\":\"proof\",\"mac\":\"" + mac + "\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"authok\"}");
    EXPECT_TRUE(b.next().startsWith("{\"t\":\"layout\""));
    EXPECT_EQ(a.next(), "{\"t\":\"replaced\"}");
    EXPECT_TRUE(a.waitClosed());
    // Replaying the same proof is refused.
    b.send("{\"t\":\"proof\",\"mac\":\"" + mac + "\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"auth\"}");
    EXPECT_TRUE(server->phoneConnected());
    // A plain token as the proof is refused too.
    b.send("{\"t\":\"hello\",\"v\":2}");
    b.next();
    b.send("{\"t\":\"proof\",\"mac\":\"" + token + "\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"auth\"}");
    // The trusted connection proving itself again gets authok and layout, no replaced.
    b.send("{\"t\":\"hello\",\"v\":2}");
    const QByteArray chal4 = b.nextObject().value("n").toString().toLatin1();
    b.send("{\"t\":\"proof\",\"mac\":\"" + proofMac(tokenHash(token), chal4) + "\"}");
    EXPECT_EQ(b.next(), "{\"t\":\"authok\"}");
    EXPECT_TRUE(b.next().startsWith("{\"t\":\"layout\""));
    EXPECT_FALSE(b.closed);
    EXPECT_EQ(trust.count(), 1);
}

TEST_F(RemoteServerTest, WrongPinLockout)
{
    g_now = 1000000;
    server->setClockForTest(&fakeNow);
    Client a(port);
    ASSERT_TRUE(a.upgrade());
    auto wrong = [&] {
        const QString right = server->pin();
        const QByteArray guess = right == "000000" ? "000001" : "000000";
        a.send("{\"t\":\"pin\",\"pin\":\"" + guess + "\"}");
        return a.next();
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrong(), "{\"t\":\"auth\",\"err\":\"wrong\"}");
    const QString before = server->pin();
    EXPECT_EQ(wrong(), "{\"t\":\"auth\",\"err\":\"locked\",\"wait\":60}");
    EXPECT_NE(server->pin(), before);
    g_now += 1200;
    a.send("{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\"}");
    EXPECT_EQ(a.next(), "{\"t\":\"auth\",\"err\":\"locked\",\"wait\":59}");
    g_now += 58800;
    EXPECT_EQ(wrong(), "{\"t\":\"auth\",\"err\":\"wrong\"}");
    // After four wrong PINs and a right one, four more do not lock.
    for (int i = 0; i < 3; ++i)
        wrong();
    a.send("{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\"}");
    EXPECT_EQ(a.nextObject().value("t").toString(), "paired");
    a.next();
    a.next();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrong(), "{\"t\":\"auth\",\"err\":\"wrong\"}");
}

TEST_F(RemoteServerTest, TrustedMessages)
{
    auto c = pairedClient();
    QSignalSpy events(server.get(), &RemoteServer::controlEvent);
    QSignalSpy resets(server.get(), &RemoteServer::controlReset);
    QSignalSpy gens(server.get(), &RemoteServer::generateRequested);
    QSignalSpy edits(server.get(), &RemoteServer::layoutEdited);
    QSignalSpy trust(server.get(), &RemoteServer::trustChanged);
    const struct {
        const char *in;
        const char *answer; // nullptr: none
    } rows[] = {
        {R"({"t":"ev","id":3,"k":"b","v":200})", R"({"id":3,"t":"ack","v":127})"},
        {R"({"t":"ev","id":3,"k":"f","v":-5})", R"({"id":3,"t":"ack","v":0})"},
        {R"({"t":"ev","id":3,"k":"f","v":"64"})", R"({"id":3,"t":"ack","v":0})"},
        {R"({"t":"ev","id":0,"k":"b","v":127})", nullptr},
        {R"({"t":"ev","id":"3","k":"b","v":127})", nullptr},
        {R"({"t":"ev","id":3,"k":"x","v":127})", nullptr},
        {R"({"t":"dflt","id":4})", nullptr},
        {R"({"t":"dflt","id":0})", nullptr},
        {R"({"t":"gen","what":"go","page":100})", nullptr},
        {R"({"t":"gen","what":"cues","page":-3})", nullptr},
        {R"({"t":"gen","what":"GO","page":1})", nullptr},
        {R"({"t":"layout","layout":{"controls":{}}})", nullptr},
        {R"({"t":"layout","layout":{"v":1,"controls":[{"id":1,"k":"b"}],"nextId":2}})", nullptr},
        {R"({"t":"name","name":"   "})", nullptr},
        {R"({"t":"name","name":"Tester"})", nullptr},
        {R"({"t":"name","name":"0123456789012345678901234567890123456789xyz"})", nullptr},
        {R"({"t":"pvq"})", nullptr},
        {R"(not json)", nullptr},
        {R"({"t":5})", nullptr},
        {R"({"t":"unknown"})", nullptr},
        {R"({"t":"ping"})", R"({"t":"pong"})"},
    };
    for (const auto &r : rows) {
        c->send(r.in);
        if (r.answer) {
            EXPECT_EQ(c->next(), QByteArray(r.answer)) << r.in;
        }
    }
    // Everything above was handled in order; nothing else came back.
    c->send(R"({"t":"ping","ts":1})");
    EXPECT_EQ(c->next(), "{\"t\":\"pong\",\"ts\":1}");
    EXPECT_TRUE(c->messages.isEmpty());
    ASSERT_EQ(events.count(), 3);
    EXPECT_EQ(events.at(0), (QList<QVariant>{3, 0, 127}));
    EXPECT_EQ(events.at(1), (QList<QVariant>{3, 1, 0}));
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.at(0).at(0).toInt(), 4);
    ASSERT_EQ(gens.count(), 2);
    EXPECT_EQ(gens.at(0), (QList<QVariant>{QStringLiteral("go"), 63}));
    EXPECT_EQ(gens.at(1), (QList<QVariant>{QStringLiteral("cues"), 0}));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toString(), R"({"controls":[{"id":1,"k":"b"}],"nextId":2,"v":1})");
    ASSERT_EQ(trust.count(), 1);
    EXPECT_EQ(trust.at(0).at(1).toString(), "0123456789012345678901234567890123456789");
    EXPECT_EQ(server->preview()->quality(), 1);
    c->send(R"({"t":"pvq","q":9})");
    c->send(R"({"t":"ping"})");
    c->next();
    EXPECT_EQ(server->preview()->quality(), 2);

    // Sending operations.
    server->setLayout(R"({"controls":[{"k":"b","id":1}],"v":1,"nextId":2})");
    server->setLayout("not json");
    server->setLayout(R"({"controls":{}})");
    server->sendValue(5, 300);
    server->sendLed(5, "#ff0000");
    server->sendMsg("[1,2]");
    server->sendMsg(R"({"t":""})");
    server->sendMsg(R"({"text":"hi","t":"toast"})");
    server->setLayout(R"({"controls":[{"id":2}]})");
    EXPECT_EQ(c->next(), R"({"id":5,"t":"val","v":127})");
    EXPECT_EQ(c->next(), R"({"c":"#ff0000","id":5,"t":"led"})");
    EXPECT_EQ(c->next(), R"({"t":"toast","text":"hi"})");
    EXPECT_EQ(c->next(), R"({"t":"layout","layout":{"controls":[{"id":2}]}})");
    c->send(R"({"t":"ping"})");
    EXPECT_EQ(c->next(), R"({"t":"pong"})");
}

TEST_F(RemoteServerTest, UntrustedConnectionsAreIgnoredAndTimedOut)
{
    auto phone = pairedClient();
    QSignalSpy events(server.get(), &RemoteServer::controlEvent);
    server->setGraceMs(100);
    Client other(port);
    ASSERT_TRUE(other.upgrade());
    other.send(R"({"t":"ev","id":3,"k":"b","v":127})");
    other.send(R"({"t":"layout","layout":{"controls":[]}})");
    other.send(R"({"t":"name","name":"evil"})");
    other.send(R"({"t":"ping"})");
    EXPECT_EQ(other.next(), R"({"t":"pong"})");
    EXPECT_EQ(events.count(), 0);
    EXPECT_EQ(server->pairedName(), "Tester");
    // The grace period ends the untrusted socket; the trusted phone stays.
    EXPECT_TRUE(other.waitClosed());
    phone->send(R"({"t":"ping"})");
    EXPECT_EQ(phone->next(), R"({"t":"pong"})");
    EXPECT_FALSE(phone->closed);
}

TEST_F(RemoteServerTest, SilentConnectionsAndOversizedHeadsAreClosed)
{
    server->setHandshakeMsForTest(100);
    Client silent(port);
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.waitClosed());
    server->setHandshakeMsForTest(RemoteServer::kHandshakeMs);
    Client flood(port);
    ASSERT_TRUE(flood.connected());
    flood.sock.write("GET / HTTP/1.1\r\nX: " + QByteArray(16400, 'a'));
    EXPECT_TRUE(flood.waitClosed());
    EXPECT_TRUE(flood.httpHead.isEmpty());
    EXPECT_TRUE(flood.in.isEmpty());
    // An upgraded socket is not closed by the handshake timer.
    server->setHandshakeMsForTest(100);
    Client ws(port);
    ASSERT_TRUE(ws.upgrade());
    Client other(port);
    ASSERT_TRUE(other.connected());
    EXPECT_TRUE(other.waitClosed());
    EXPECT_FALSE(ws.closed);
}

// A phone that stops reading loses preview frames instead of queueing them.
TEST_F(RemoteServerTest, SlowPhoneDropsPreviewFrames)
{
    auto phone = pairedClient();
    phone->send(R"({"t":"pv","on":true})");
    phone->send(R"({"t":"ping"})");
    ASSERT_EQ(phone->next(), R"({"t":"pong"})");
    // The client takes no more than a little from the kernel now: the link fills up.
    phone->sock.setReadBufferSize(4096);
    const QByteArray jpeg(60000, 'j');
    constexpr int kFrames = 100;
    for (int i = 0; i < kFrames; ++i) {
        server->onPreviewFrame(jpeg);
        QCoreApplication::processEvents();
    }
    phone->sock.setReadBufferSize(0);
    phone->in += phone->sock.readAll();
    phone->parse();
    phone->send(R"({"t":"ping","ts":5})");
    ASSERT_TRUE(processEventsUntil([&] {
        phone->in += phone->sock.readAll();
        phone->parse();
        return !phone->messages.isEmpty() && phone->messages.last() == R"({"t":"pong","ts":5})";
    }, 10000));
    int frames = 0;
    for (const QByteArray &m : std::as_const(phone->messages))
        frames += m.startsWith("{\"t\":\"pv\"");
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, kFrames);
    server->preview()->setActive(false);
}

namespace
{

// Raw connections from a thread of their own: many at once, oversized heads, unpaired
// WebSockets sending commands.
void floodRemote(int port, const std::atomic<bool> *stop)
{
    const auto open = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    const auto put = [](int fd, const QByteArray &bytes) {
        ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    };
    std::vector<int> many;
    for (int i = 0; i < 48; ++i)
        many.push_back(open());
    for (int fd : many) {
        if (fd >= 0)
            ::close(fd);
    }
    const QByteArray hugeHead = "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a');
    const QByteArray upgrade =
        "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    QByteArray commands;
    for (int i = 0; i < 50; ++i)
        commands += masked(1, R"({"t":"ev","id":3,"k":"b","v":127})");
    for (int round = 0; round < 20 && !stop->load(); ++round) {
        const int head = open();
        if (head >= 0) {
            put(head, hugeHead);
            ::close(head);
        }
        const int ws = open();
        if (ws >= 0) {
            put(ws, upgrade + commands);
            ::close(ws);
        }
    }
}

} // namespace

// Floods of connections, heads over the limit, unpaired WebSockets and a paired phone's own
// commands never stall the interface thread, and the phone is served after.
TEST_F(RemoteServerTest, FloodsNeverStallTheInterfaceAndThePhoneIsServedAfter)
{
    auto phone = pairedClient();
    QSignalSpy events(server.get(), &RemoteServer::controlEvent);
    constexpr int phoneEvents = 400;
    for (int i = 0; i < phoneEvents; ++i)
        phone->send(QByteArray(R"({"t":"ev","id":)") + QByteArray::number(i % 50 + 1) +
                    R"(,"k":"f","v":)" + QByteArray::number(i % 128) + "}");
    GuiHeartbeat heartbeat;
    heartbeat.start();
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread flood([&] {
        floodRemote(port, &stop);
        done.store(true);
    });
    const bool handled =
        processEventsUntil([&] { return done.load() && events.count() >= phoneEvents; }, 30000);
    heartbeat.stop();
    stop.store(true);
    flood.join();
    EXPECT_TRUE(handled) << events.count();
    EXPECT_LT(heartbeat.longestStallMs(), 10.0) << heartbeat.describeLongest();
    EXPECT_EQ(events.count(), phoneEvents) << "only the paired phone's commands count";
    // Every command of the phone was answered, and nothing else came to it.
    EXPECT_TRUE(processEventsUntil([&] { return phone->messages.size() >= phoneEvents; }));
    EXPECT_EQ(phone->messages.size(), phoneEvents);
    for (const QByteArray &m : std::as_const(phone->messages))
        ASSERT_TRUE(m.contains(R"("t":"ack")")) << m.toStdString();
    phone->messages.clear();
    phone->send(R"({"t":"ping","ts":7})");
    EXPECT_EQ(phone->next(), R"({"t":"pong","ts":7})");
    EXPECT_FALSE(phone->closed);
    EXPECT_TRUE(processEventsUntil([&] { return server->connectionCount() == 1; }))
        << server->connectionCount();
}

TEST_F(RemoteServerTest, ConnectionCaps)
{
    auto phone = pairedClient();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_TRUE(processEventsUntil([&] { return server->connectionCount() == 9; }));
    Client ninth(port);
    EXPECT_TRUE(ninth.waitClosed());
    for (const auto &c : clients)
        EXPECT_FALSE(c->closed);
    EXPECT_EQ(server->connectionCount(), 9);
    // A closed connection frees its slot.
    clients.front()->sock.abort();
    ASSERT_TRUE(processEventsUntil([&] { return server->connectionCount() == 8; }));
    EXPECT_TRUE(httpExchange(port, "GET /fit.js HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(RemoteServerTest, ForgetPhone)
{
    auto phone = pairedClient();
    QSignalSpy trust(server.get(), &RemoteServer::trustChanged);
    const QString pin = server->pin();
    server->forgetPhone();
    EXPECT_EQ(phone->next(), R"({"t":"auth","err":"forgotten"})");
    EXPECT_TRUE(phone->waitClosed());
    EXPECT_FALSE(server->paired());
    EXPECT_FALSE(server->phoneConnected());
    EXPECT_EQ(server->status(), "waiting for the phone");
    EXPECT_EQ(server->pin(), pin);
    ASSERT_EQ(trust.count(), 1);
    EXPECT_EQ(trust.at(0), (QList<QVariant>{QString(), QString()}));
}

TEST_F(RemoteServerTest, PropertyWriters)
{
    QSignalSpy state(server.get(), &RemoteServer::stateChanged);
    server->setPort(port);
    EXPECT_EQ(state.count(), 0);
    RemoteServer off;
    off.setPort(80);
    EXPECT_EQ(off.port(), 1024);
    off.setPort(70000);
    EXPECT_EQ(off.port(), 65534);
    EXPECT_EQ(off.status(), "off");
    // A busy port leaves the second server disabled with the busy status.
    off.setPort(port);
    off.setEnabled(true);
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.status(), QStringLiteral("port %1 busy").arg(port));
    off.setTrust(QStringLiteral("  ") + QString(64, QLatin1Char('A')) + QStringLiteral(" "), "Name");
    EXPECT_TRUE(off.paired());
    off.setTrust(QString(63, QLatin1Char('a')), "Name");
    EXPECT_FALSE(off.paired());
    EXPECT_EQ(off.pairedName(), "");
    off.forgetPhone();
    EXPECT_EQ(off.status(), "off");
    server->setEnabled(false);
    EXPECT_EQ(server->status(), "off");
}

TEST_F(RemoteServerTest, Discovery)
{
    QUdpSocket udp;
    QList<QByteArray> got;
    QObject::connect(&udp, &QUdpSocket::readyRead, [&] {
        while (udp.hasPendingDatagrams())
            got.append(udp.receiveDatagram().data());
    });
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    udp.writeDatagram("zomo-remote?", QHostAddress::LocalHost, quint16(port + 1));
    udp.writeDatagram("ZOMO-REMOTE?\n", QHostAddress::LocalHost, quint16(port + 1));
    ASSERT_TRUE(processEventsUntil([&] { return !got.isEmpty(); }));
    ASSERT_EQ(got.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(got.first()).object();
    EXPECT_EQ(o.value("t").toString(), "zomo");
    EXPECT_EQ(o.value("port").toInt(), port);
    EXPECT_EQ(o.value("ver").toString(), "1.0.54");
}

TEST_F(RemoteServerTest, PreviewFramesOnlyWhileWantedAndDrained)
{
    auto phone = pairedClient();
    server->onPreviewFrame("jpeg1");
    phone->send(R"({"t":"pv","on":true})");
    phone->send(R"({"t":"ping"})");
    EXPECT_EQ(phone->next(), R"({"t":"pong"})");
    server->onPreviewFrame("jpeg2");
    EXPECT_EQ(phone->next(), "{\"t\":\"pv\",\"img\":\"" + QByteArray("jpeg2").toBase64() + "\"}");
    phone->send(R"({"t":"pv","on":1})");
    phone->send(R"({"t":"ping"})");
    EXPECT_EQ(phone->next(), R"({"t":"pong"})");
    EXPECT_FALSE(server->preview()->active());
    server->onPreviewFrame("jpeg3");
    phone->send(R"({"t":"ping"})");
    EXPECT_EQ(phone->next(), R"({"t":"pong"})");
    server->preview()->setActive(false);
}

TEST(RemoteServerAddress, ChoiceTable)
{
    using IA = RemoteServer::InterfaceAddresses;
    EXPECT_EQ(RemoteServer::chooseAddress({}), "127.0.0.1");
    EXPECT_EQ(RemoteServer::chooseAddress({IA{true, false, {"8.8.8.8"}}}), "127.0.0.1");
    EXPECT_EQ(RemoteServer::chooseAddress({IA{true, true, {"10.0.0.1"}}, IA{true, false, {"169.254.1.1", "172.20.0.5"}}}),
              "172.20.0.5");
    EXPECT_EQ(RemoteServer::chooseAddress({IA{false, false, {"192.168.0.2"}}, IA{true, false, {"172.32.0.1", "192.168.1.10"}}}),
              "192.168.1.10");
}

TEST(RemotePreviewLevels, Table)
{
    const struct {
        int w, h, q, level, lw, lh, sw, sh;
    } rows[] = {
        {960, 540, 1, 1, 480, 270, 400, 225}, {1920, 1080, 0, 2, 480, 270, 320, 180},
        {300, 200, 2, 0, 300, 200, 300, 200}, {4000, 1, 0, 0, 4000, 1, 320, 1},
        {4000, 2, 0, 1, 2000, 1, 320, 1},
    };
    for (const auto &r : rows) {
        const RemotePreview::Level l =
            RemotePreview::chooseLevel(r.w, r.h, RemotePreview::qualityRow(r.q).targetWidth);
        EXPECT_EQ(l.level, r.level) << r.w << "x" << r.h;
        EXPECT_EQ(l.width, r.lw);
        EXPECT_EQ(l.height, r.lh);
        int sw = 0;
        int sh = 0;
        RemotePreview::scaledSize(l.width, l.height, RemotePreview::qualityRow(r.q).targetWidth, &sw, &sh);
        EXPECT_EQ(sw, r.sw);
        EXPECT_EQ(sh, r.sh);
    }
}
