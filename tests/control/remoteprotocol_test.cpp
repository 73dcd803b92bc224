#include "control/remotepairing.h"
#include "control/remoteprotocol.h"
#include "tests/control/controltestapp.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

namespace
{

QByteArray clientFrame(int opcode, const QByteArray &payload, bool fin = true, bool masked = true,
                       quint64 announced = ~0ULL)
{
    QByteArray f;
    f.append(char((fin ? 0x80 : 0) | opcode));
    const quint64 n = announced == ~0ULL ? quint64(payload.size()) : announced;
    const char m = masked ? char(0x80) : char(0);
    if (n < 126) {
        f.append(char(m | char(n)));
    } else if (n <= 65535) {
        f.append(char(m | 126));
        f.append(char(n >> 8));
        f.append(char(n & 0xFF));
    } else {
        f.append(char(m | 127));
        for (int i = 7; i >= 0; --i)
            f.append(char((n >> (8 * i)) & 0xFF));
    }
    const QByteArray key = QByteArray::fromHex("37fa213d");
    if (masked)
        f.append(key);
    for (qsizetype i = 0; i < payload.size(); ++i)
        f.append(masked ? char(payload[i] ^ key[i % 4]) : payload[i]);
    return f;
}

} // namespace

TEST(RemoteProtocol, HeadParsing)
{
    const HttpHead h = parseHttpHead("GET /ws?x=1 HTTP/1.1\r\nHost: a\r\nUPGRADE :  WebSocket \r\n"
                                     "junk line\r\n:novalue\r\nSec-WebSocket-Key: one\r\n"
                                     "sec-websocket-key: two\r\n");
    EXPECT_EQ(h.method, "GET");
    EXPECT_EQ(h.path, "/ws?x=1");
    EXPECT_EQ(h.headers.value("upgrade"), "WebSocket");
    EXPECT_EQ(h.headers.value("sec-websocket-key"), "two");
    EXPECT_FALSE(h.headers.contains(""));
    EXPECT_EQ(h.headers.size(), 3);
    const HttpHead empty = parseHttpHead("");
    EXPECT_TRUE(empty.method.isEmpty());
    EXPECT_TRUE(empty.path.isEmpty());
    // Split at each single space: two spaces leave an empty path.
    EXPECT_EQ(parseHttpHead("GET  / HTTP/1.1").path, "");
}

TEST(RemoteProtocol, ResponsesAndAccept)
{
    EXPECT_EQ(httpResponse(404, "Not Found", "text/plain", "not found"),
              QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                         "Cache-Control: no-store\r\nConnection: close\r\n\r\nnot found"));
    // The sample handshake of RFC 6455 section 1.3.
    EXPECT_EQ(webSocketAccept(" dGhlIHNhbXBsZSBub25jZQ== "), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_TRUE(webSocketUpgradeResponse("dGhlIHNhbXBsZSBub25jZQ==")
                    .endsWith("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"));
}

TEST(RemoteProtocol, ClientFrameTable)
{
    const QByteArray big(262144, 'x');
    const struct {
        const char *name;
        QByteArray bytes;
        WsRead result;
        int opcode;
        qsizetype payload;
    } rows[] = {
        {"empty buffer", {}, WsRead::NeedMore, 0, 0},
        {"one byte", QByteArray(1, char(0x81)), WsRead::NeedMore, 0, 0},
        {"masked text", clientFrame(1, "{\"t\":\"ping\"}"), WsRead::Frame, 1, 12},
        {"payload not all here", clientFrame(1, "hello").left(8), WsRead::NeedMore, 0, 0},
        {"16-bit length", clientFrame(2, QByteArray(300, 'a')), WsRead::Frame, 2, 300},
        {"16-bit length header cut", clientFrame(2, QByteArray(300, 'a')).left(3), WsRead::NeedMore, 0, 0},
        {"64-bit length header cut", clientFrame(1, big).left(9), WsRead::NeedMore, 0, 0},
        {"largest accepted frame", clientFrame(1, big), WsRead::Frame, 1, 262144},
        {"unmasked", clientFrame(1, "hi", true, false), WsRead::Bad, 0, 0},
        {"fin clear", clientFrame(1, "hi", false), WsRead::Bad, 0, 0},
        {"oversized, told by the header alone", clientFrame(1, "", true, true, 262145).left(10),
         WsRead::Bad, 0, 0},
        {"huge 64-bit length", clientFrame(1, "", true, true, ~1ULL).left(10), WsRead::Bad, 0, 0},
        {"ping", clientFrame(9, "abc"), WsRead::Frame, 9, 3},
        {"close", clientFrame(8, ""), WsRead::Frame, 8, 0},
    };
    for (const auto &r : rows) {
        WsFrame f;
        EXPECT_EQ(readClientFrame(r.bytes, &f), r.result) << r.name;
        if (r.result == WsRead::Frame) {
            EXPECT_EQ(f.opcode, r.opcode) << r.name;
            EXPECT_EQ(f.payload.size(), r.payload) << r.name;
            EXPECT_EQ(f.consumed, r.bytes.size()) << r.name;
        }
    }
    WsFrame f;
    ASSERT_EQ(readClientFrame(clientFrame(1, "{\"t\":\"ping\"}") + "trailing", &f), WsRead::Frame);
    EXPECT_EQ(f.payload, "{\"t\":\"ping\"}");
    ASSERT_EQ(readClientFrame(clientFrame(1, "", true, true, 262145), &f), WsRead::Bad);
    EXPECT_EQ(f.length, 262145u);
    EXPECT_TRUE(f.masked);
    EXPECT_TRUE(f.fin);
    for (const char *message :
         {R"({"t":"ev","id":3,"k":"b","v":127})", R"({"t":"ping","ts":12.6})", R"({"t":"hello","v":2})",
          R"({"t":"proof","mac":"00"})", R"({"t":"pin","pin":"123456","name":"Phone"})",
          R"({"t":"pv","on":true})", R"({"t":"pvq","q":2})", R"({"t":"name","name":"Stage left"})",
          R"({"t":"dflt","id":4})", R"({"t":"gen","what":"cues","page":2})",
          R"({"t":"layout","layout":{"v":1,"nextId":2,"controls":[{"id":1,"k":"f"}]}})"})
        keepFuzzSeed("remote", clientFrame(1, message));
    keepFuzzSeed("remote", clientFrame(9, "abc"));
    keepFuzzSeed("remote", "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a\r\n\r\n");
}

TEST(RemoteProtocol, ServerFramesUseTheShortestLengthForm)
{
    EXPECT_EQ(textFrame(QByteArray(125, 'a')).left(2), QByteArray("\x81\x7d"));
    EXPECT_EQ(textFrame(QByteArray(126, 'a')).left(4), QByteArray("\x81\x7e\x00\x7e", 4));
    EXPECT_EQ(textFrame(QByteArray(65535, 'a')).left(4), QByteArray("\x81\x7e\xff\xff", 4));
    EXPECT_EQ(textFrame(QByteArray(65536, 'a')).left(10),
              QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
    EXPECT_EQ(textFrame(QByteArray(65536, 'a')).size(), 65546);
    EXPECT_EQ(pongFrame("abc"), QByteArray("\x8a\x03" "abc"));
    EXPECT_EQ(pongFrame(QByteArray(200, 'p')).size(), 127);
    EXPECT_EQ(closeFrame(), QByteArray("\x88\x00", 2));
}

TEST(RemoteProtocol, MemberReaders)
{
    const QJsonObject o = QJsonDocument::fromJson(R"({"i":5,"f":2.5,"s":"7","big":3e10,"neg":-4,
        "b":true,"n":1,"t":"x"})").object();
    EXPECT_EQ(jsonInt(o, "i", -1), 5);
    EXPECT_EQ(jsonInt(o, "f", -1), -1);
    EXPECT_EQ(jsonInt(o, "s", -1), -1);
    EXPECT_EQ(jsonInt(o, "big", -1), -1);
    EXPECT_EQ(jsonInt(o, "neg", 0), -4);
    EXPECT_EQ(jsonInt(o, "missing", 9), 9);
    EXPECT_TRUE(jsonFlag(o, "b", false));
    EXPECT_FALSE(jsonFlag(o, "n", false));
    EXPECT_EQ(jsonText(o, "t"), "x");
    EXPECT_EQ(jsonText(o, "i"), "");
}

TEST(RemoteProtocol, PongTable)
{
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {R"({"t":"ping","ts":1500})", R"({"t":"pong","ts":1500})"},
        {R"({"t":"ping","ts":12.6})", R"({"t":"pong","ts":13})"},
        {R"({"t":"ping","ts":0})", R"({"t":"pong","ts":0})"},
        {R"({"t":"ping"})", R"({"t":"pong"})"},
        {R"({"t":"ping","ts":-1})", R"({"t":"pong"})"},
        {R"({"t":"ping","ts":"5"})", R"({"t":"pong"})"},
        {R"({"t":"ping","ts":1712345678901})", R"({"t":"pong","ts":1712345678901})"},
    };
    for (const auto &r : rows) {
        QJsonObject o;
        ASSERT_TRUE(parseJsonObject(r.in, &o));
        EXPECT_EQ(pongMessage(o), QByteArray(r.out)) << r.in;
    }
}

TEST(RemoteProtocol, CanonicalCompactForm)
{
    QJsonObject a;
    QJsonObject b;
    ASSERT_TRUE(parseJsonObject(R"({ "v":1, "controls":[{"y":0,"id":1}], "nextId":2 })", &a));
    ASSERT_TRUE(parseJsonObject(R"({"nextId":2,"controls":[{"id":1,"y":0}],"v":1})", &b));
    EXPECT_EQ(compactJson(a), compactJson(b));
    EXPECT_EQ(compactJson(a), QByteArray(R"({"controls":[{"id":1,"y":0}],"nextId":2,"v":1})"));
    QJsonObject o;
    EXPECT_FALSE(parseJsonObject("[1,2]", &o));
    EXPECT_FALSE(parseJsonObject("{bad", &o));
    EXPECT_FALSE(parseJsonObject("", &o));
}

TEST(RemotePairing, Values)
{
    EXPECT_EQ(sizeof(kRemoteProofLabel) - 1, 12u);
    const struct {
        quint32 r;
        const char *pin;
    } pins[] = {{0, "000000"}, {0xFFFFFFFFu, "999999"}, {0x80000000u, "500000"}, {4294, "000000"},
                {4295, "000001"}};
    for (const auto &p : pins)
        EXPECT_EQ(pinFromRandom(p.r), QLatin1String(p.pin)) << p.r;
    EXPECT_EQ(drawPin().size(), 6);
    const QByteArray token = randomHex(32);
    EXPECT_EQ(token.size(), 64);
    EXPECT_NE(token, randomHex(32));
    EXPECT_EQ(tokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QByteArray hash = tokenHash(token);
    const QByteArray challenge = randomHex(16);
    EXPECT_EQ(proofMac(hash, challenge),
              QMessageAuthenticationCode::hash(QByteArray("zomo-remote1") + challenge, hash,
                                               QCryptographicHash::Sha256)
                  .toHex());
    EXPECT_TRUE(sameBytes("abc", "abc"));
    EXPECT_FALSE(sameBytes("abc", "abd"));
    EXPECT_FALSE(sameBytes("abc", "ab"));
    EXPECT_EQ(lockWaitSeconds(59001, 0), 60);
    EXPECT_EQ(lockWaitSeconds(1, 0), 1);
    EXPECT_EQ(lockWaitSeconds(60000, 1200), 59);
}
