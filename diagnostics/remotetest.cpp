#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "control/qrcode.h"
#include "control/remotepairing.h"
#include "control/remotepreview.h"
#include "control/remoteprotocol.h"
#include "control/remoteserver.h"
#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace
{

constexpr int kPort = 17720;
const QByteArray kMaskKey("\x5a\x13\xc7\x02", 4);

void pumpSlice()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct RemoteTestClient {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray buffer;
    bool upgraded = false;
};

QByteArray rawHttpRequest(const QByteArray &request)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), kPort);
    if (!s.waitForConnected(3000))
        return {};
    s.write(request);
    s.flush();
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        pumpSlice();
        answer += s.readAll();
        if (s.state() == QAbstractSocket::UnconnectedState && !answer.isEmpty())
            break;
    }
    return answer;
}

bool openWebSocket(RemoteTestClient &c)
{
    c.socket->connectToHost(QStringLiteral("127.0.0.1"), kPort);
    if (!c.socket->waitForConnected(3000))
        return c.upgraded = false;
    c.socket->write("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    c.socket->flush();
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (t.elapsed() > 1999)
            return c.upgraded = false;
        pumpSlice();
        c.buffer += c.socket->readAll();
        if (c.socket->state() == QAbstractSocket::UnconnectedState)
            return c.upgraded = false;
        if (c.buffer.contains("\r\n\r\n"))
            break;
    }
    const qsizetype d = c.buffer.indexOf("\r\n\r\n");
    const QByteArray header = c.buffer.left(d);
    c.buffer.remove(0, d + 4);
    c.upgraded = header.startsWith("HTTP/1.1 101") &&
                 header.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    return c.upgraded;
}

void sendTextFrame(RemoteTestClient &c, const QByteArray &payload, bool masked = true)
{
    QByteArray f;
    f.append(char(0x81));
    if (payload.size() > 125) {
        f.append(char(masked ? 0xFE : 0x7E));
        f.append(char((payload.size() >> 8) & 0xFF));
        f.append(char(payload.size() & 0xFF));
    } else {
        f.append(char(payload.size() | (masked ? 0x80 : 0)));
    }
    if (masked) {
        f.append(kMaskKey);
        for (qsizetype i = 0; i < payload.size(); ++i)
            f.append(char(payload[i] ^ kMaskKey[i % 4]));
    } else {
        f.append(payload);
    }
    c.socket->write(f);
    c.socket->flush();
}

QJsonObject awaitMessage(RemoteTestClient &c, const QString &type, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pumpSlice();
        c.buffer += c.socket->readAll();
        while (c.buffer.size() >= 2) {
            const auto *b = reinterpret_cast<const quint8 *>(c.buffer.constData());
            const int code = b[1] & 0x7F;
            qsizetype header = 2;
            qsizetype len = code;
            if (code == 126) {
                if (c.buffer.size() < 4)
                    break;
                len = b[2] * 256 + b[3];
                header = 4;
            }
            if (c.buffer.size() < header + len)
                break;
            const QJsonObject o = QJsonDocument::fromJson(c.buffer.mid(header, len)).object();
            c.buffer.remove(0, header + len);
            if (type.isEmpty() || o.value(QStringLiteral("t")).toString() == type)
                return o;
        }
    }
    return {};
}

QByteArray remoteProofOf(const QByteArray &token, const QByteArray &challenge)
{
    const QByteArray key = QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
    return QMessageAuthenticationCode::hash(QByteArray(kRemoteProofLabel) + challenge, key,
                                            QCryptographicHash::Sha256)
        .toHex();
}

QByteArray proofMessage(const QByteArray &mac)
{
    return "{\"t\":\"proof\",\"mac\":\"" + mac + "\"}";
}

bool reconnectWithProof(RemoteTestClient &c, const QByteArray &token)
{
    sendTextFrame(c, "{\"t\":\"hello\",\"v\":2}");
    const QByteArray n = awaitMessage(c, QStringLiteral("chal"), 2000).value("n").toString().toLatin1();
    if (n.size() < 32)
        return false;
    sendTextFrame(c, proofMessage(remoteProofOf(token, n)));
    return true;
}

std::unique_ptr<RemoteTestClient> boundClient(const char *address)
{
    auto c = std::make_unique<RemoteTestClient>();
    c->socket->bind(QHostAddress(QString::fromLatin1(address)), 0);
    return c;
}

bool publishRedPreviewFrame(const GfxDevicePtr &device, GfxContext *context)
{
    const GfxTexturePtr tex = CompShare::instance().beginWrite("rtest|pv", device, context, 1920, 1080);
    if (!tex)
        return false;
    GfxTextureViewPtr rtv;
    if (!gfxFailed(device->createRenderTargetView(tex, &rtv)) && rtv) {
        context->clearRenderTargetView(rtv, {1.0f, 0.0f, 0.0f, 1.0f});
    }
    CompShare::instance().publish("rtest|pv");
    context->flush();
    return true;
}

bool jpegIsRedPreview(const QByteArray &jpeg)
{
    QImage img;
    if (!img.loadFromData(jpeg, "JPEG"))
        return false;
    const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
    return img.width() == 400 && img.height() == 225 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

QJsonArray evalArray(QJSEngine &js, const QString &expr)
{
    const QJSValue v = js.evaluate(expr);
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}

bool apart(const QJsonObject &a, const QJsonObject &b)
{
    auto d = [](const QJsonObject &o, const char *k) { return o.value(QLatin1String(k)).toDouble(); };
    return d(a, "x") + d(a, "w") <= d(b, "x") + 1e-9 || d(b, "x") + d(b, "w") <= d(a, "x") + 1e-9 ||
           d(a, "y") + d(a, "h") <= d(b, "y") + 1e-9 || d(b, "y") + d(b, "h") <= d(a, "y") + 1e-9;
}

bool allApart(const QJsonArray &a)
{
    for (int i = 0; i < a.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (!apart(a[i].toObject(), a[j].toObject()))
                return false;
    return true;
}

bool qrFinderAt(const QrMatrix &m, int top, int left)
{
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            const bool dark = std::max(std::abs(3 - i), std::abs(3 - j)) != 2;
            if ((m[top + i][left + j] != 0) != dark)
                return false;
        }
    return true;
}

} // namespace

int zmRunRemoteTest()
{
    QMap<QString, bool> f;
    auto flag = [&f](const char *name, bool v) { f[QLatin1String(name)] = v; };

    auto server = std::make_unique<RemoteServer>();
    server->setPort(kPort);
    server->setEnabled(true);

    int evCount = 0;
    int evId = -1;
    int evKind = -1;
    int evValue = -1;
    QString lastLayout;
    QString lastHash;
    int trustCount = 0;
    QString genWhat;
    int genPage = -1;
    int genCount = 0;
    int resetId = -1;
    int resetCount = 0;
    QObject::connect(server.get(), &RemoteServer::controlEvent, [&](int id, int kind, int value) {
        evId = id;
        evKind = kind;
        evValue = value;
        ++evCount;
    });
    QObject::connect(server.get(), &RemoteServer::layoutEdited, [&](const QString &l) { lastLayout = l; });

    // Step 1: HTTP and the upgrade.
    const QByteArray page = rawHttpRequest("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    flag("page", httpStatusOf(page) == 200 && page.contains("ZOMO Remote") && page.contains("/fit.js"));
    flag("fitjs", httpStatusOf(rawHttpRequest("GET /fit.js HTTP/1.1\r\nHost: x\r\n\r\n")) == 200);
    flag("404", httpStatusOf(rawHttpRequest("GET /secret HTTP/1.1\r\nHost: x\r\n\r\n")) == 404);
    flag("405", httpStatusOf(rawHttpRequest("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")) == 405);
    flag("accept", webSocketAccept("dGhlIHNhbXBsZSBub25jZQ==") == "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    QObject::connect(server.get(), &RemoteServer::trustChanged, [&](const QString &h, const QString &) {
        lastHash = h;
        ++trustCount;
    });
    RemoteTestClient P;
    flag("handshake", openWebSocket(P));

    // Step 2: pairing.
    sendTextFrame(P, "{\"t\":\"hello\"}");
    flag("asksPin", !awaitMessage(P, QStringLiteral("auth"), 2000).isEmpty() && !server->phoneConnected());
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":2,\"k\":\"b\",\"v\":127}");
    pumpEventsFor(300);
    flag("noEvBeforeTrust", evCount == 0);
    sendTextFrame(P, "{\"t\":\"pin\",\"pin\":\"000000x\"}");
    flag("wrongPin", awaitMessage(P, QStringLiteral("auth"), 2000).value("err").toString() == "wrong");
    const QString pinUsed = server->pin();
    sendTextFrame(P, "{\"t\":\"pin\",\"pin\":\"" + pinUsed.toLatin1() + "\",\"name\":\"Gate Phone\"}");
    const QByteArray token = awaitMessage(P, QStringLiteral("paired"), 2000).value("token").toString().toLatin1();
    bool paired = token.size() == 64 && !awaitMessage(P, QStringLiteral("authok"), 2000).isEmpty();
    paired = paired && server->paired() && server->pairedName() == "Gate Phone" && trustCount == 1 &&
             lastHash.toLatin1() == QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex() &&
             !lastHash.contains(QString::fromLatin1(token));
    flag("paired", paired);
    flag("pinOnce", server->pin() != pinUsed);

    // Step 3: layout, controls and feedback.
    flag("layout1", awaitMessage(P, QStringLiteral("layout"), 2000).value("layout").toObject().contains("controls"));
    flag("connected", server->phoneConnected());
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":3,\"k\":\"b\",\"v\":127}");
    const QJsonObject ack = awaitMessage(P, QStringLiteral("ack"), 2000);
    flag("button+ack", evId == 3 && evKind == 0 && evValue == 127 && ack.value("id").toInt() == 3 &&
                           ack.value("v").toInt() == 127);
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":5,\"k\":\"f\",\"v\":200}");
    awaitMessage(P, QStringLiteral("ack"), 2000);
    flag("fader", evId == 5 && evKind == 1 && evValue == 127);
    const int before = evCount;
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":0,\"k\":\"b\",\"v\":127}");
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":4,\"k\":\"x\",\"v\":1}");
    sendTextFrame(P, "not json at all");
    pumpEventsFor(300);
    flag("junk", evCount == before);
    sendTextFrame(P, "{\"t\":\"layout\",\"layout\":{\"v\":1,\"nextId\":3,\"controls\":[{\"id\":1,\"k\":\"b\","
                     "\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"name\":\"GO\"}]}}");
    pumpEventsFor(300);
    flag("edited", lastLayout.contains(QLatin1String("\"GO\"")) && lastLayout.contains(QLatin1String("\"nextId\":3")));
    server->setLayout(QStringLiteral("{\"v\":1,\"nextId\":9,\"controls\":[{\"id\":8,\"k\":\"f\",\"x\":0,\"y\":0,"
                                     "\"w\":0.1,\"h\":0.5,\"name\":\"MASTER\"}]}"));
    flag("pushed", awaitMessage(P, QStringLiteral("layout"), 2000).value("layout").toObject().value("nextId").toInt() == 9);
    sendTextFrame(P, "{\"t\":\"ping\"}");
    flag("pong", !awaitMessage(P, QStringLiteral("pong"), 2000).isEmpty());
    server->sendLed(3, QStringLiteral("#ff0000"));
    flag("led", awaitMessage(P, QStringLiteral("led"), 2000).value("c").toString() == "#ff0000");
    QObject::connect(server.get(), &RemoteServer::generateRequested, [&](const QString &w, int p) {
        genWhat = w;
        genPage = p;
        ++genCount;
    });
    server->sendMsg(QStringLiteral("{\"t\":\"info\",\"items\":{\"3\":{\"t\":\"INTRO\",\"s\":\"CUE 01\",\"n\":\"wait for the host\"}}}"));
    flag("info", awaitMessage(P, QStringLiteral("info"), 2000).value("items").toObject().value("3").toObject()
                         .value("n").toString() == "wait for the host");
    server->sendMsg(QStringLiteral("not json"));
    server->sendMsg(QStringLiteral("{\"no\":\"type\"}"));
    server->sendMsg(QStringLiteral("{\"t\":\"status\",\"air\":\"01  INTRO\"}"));
    flag("msgFilter", awaitMessage(P, QString(), 2000).value("t").toString() == "status");
    sendTextFrame(P, "{\"t\":\"gen\",\"what\":\"cues\",\"page\":2}");
    sendTextFrame(P, "{\"t\":\"gen\",\"what\":\"rm -rf\",\"page\":0}");
    pumpEventsFor(300);
    flag("gen", genCount == 1 && genWhat == "cues" && genPage == 2);
    sendTextFrame(P, "{\"t\":\"gen\",\"what\":\"stopall\",\"page\":0}");
    pumpEventsFor(300);
    flag("genStop", genCount == 2 && genWhat == "stopall");

    // Step 4: discovery.
    {
        QUdpSocket udp;
        udp.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        udp.writeDatagram("ZOMO-REMOTE?", QHostAddress(QStringLiteral("127.0.0.1")), kPort + 1);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        while (answer.isEmpty() && t.elapsed() < 2000) {
            pumpSlice();
            while (udp.hasPendingDatagrams()) {
                answer.resize(qsizetype(udp.pendingDatagramSize()));
                udp.readDatagram(answer.data(), answer.size());
            }
        }
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        flag("discovery", o.value("t").toString() == "zomo" && o.value("port").toInt() == kPort &&
                              !o.value("name").toString().isEmpty() && !answer.contains(server->pin().toLatin1()));
        udp.writeDatagram("HELLO?", QHostAddress(QStringLiteral("127.0.0.1")), kPort + 1);
        pumpEventsFor(400);
        flag("discoveryQuiet", !udp.hasPendingDatagrams());
    }

    // Step 5: control reset.
    QObject::connect(server.get(), &RemoteServer::controlReset, [&](int id) {
        resetId = id;
        ++resetCount;
    });
    sendTextFrame(P, "{\"t\":\"dflt\",\"id\":5}");
    pumpEventsFor(300);
    flag("reset", resetCount == 1 && resetId == 5);

    // Step 6: preview.
    {
        GfxDevicePtr device;
        GfxContext *context = nullptr;
        const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
        if (!gfxFailed(createDeviceOnChosenAdapter({}, levels, 2, &device, nullptr, &context)) && device &&
            context) {
            device->makeCurrent();
            for (int i = 0; i < 3; ++i)
                publishRedPreviewFrame(device, context);
            QString error;
            flag("pvGrab", jpegIsRedPreview(server->preview()->grabJpeg(QStringLiteral("rtest|pv"), 400, 70, &error)));
            if (!error.isEmpty())
                qInfo("[remotetest]   preview grab: %s", qUtf8Printable(error));
            device->makeCurrent();
            server->preview()->setSource(QStringLiteral("rtest|pv"));
            sendTextFrame(P, "{\"t\":\"pv\",\"on\":true}");
            const QByteArray img = QByteArray::fromBase64(
                awaitMessage(P, QStringLiteral("pv"), 4000).value("img").toString().toLatin1());
            flag("pvPhone", jpegIsRedPreview(img));
            sendTextFrame(P, "{\"t\":\"pv\",\"on\":false}");
            pumpEventsFor(400);
            awaitMessage(P, QStringLiteral("nothing"), 300);
            if (!server->preview()->active())
                flag("pvOff", awaitMessage(P, QStringLiteral("pv"), 700).isEmpty());
            device->makeCurrent();
            CompShare::instance().releaseProducer(device);
            CompShare::instance().remove("rtest|pv");
            context = nullptr;
            device.reset();
        }
    }

    // Step 7: the stranger and the PIN lock.
    RemoteTestClient S;
    openWebSocket(S);
    sendTextFrame(S, "{\"t\":\"hello\"}");
    awaitMessage(S, QString(), 2000);
    const int evBefore = evCount;
    const int genBefore = genCount;
    sendTextFrame(S, "{\"t\":\"ev\",\"id\":9,\"k\":\"b\",\"v\":127}");
    sendTextFrame(S, "{\"t\":\"gen\",\"what\":\"go\",\"page\":0}");
    sendTextFrame(S, "{\"t\":\"pv\",\"on\":true}");
    sendTextFrame(S, "{\"t\":\"dflt\",\"id\":5}");
    pumpEventsFor(300);
    flag("strangerCannotKick", awaitMessage(P, QStringLiteral("replaced"), 400).isEmpty() && evCount == evBefore &&
                                   genCount == genBefore && !server->preview()->active() && resetCount == 1 &&
                                   server->phoneConnected());
    sendTextFrame(P, "{\"t\":\"ev\",\"id\":3,\"k\":\"b\",\"v\":0}");
    flag("stillWorks", !awaitMessage(P, QStringLiteral("ack"), 2000).isEmpty());
    const QString pinBefore = server->pin();
    for (int i = 0; i < 5; ++i) {
        sendTextFrame(S, "{\"t\":\"pin\",\"pin\":\"999999x\"}");
        awaitMessage(S, QStringLiteral("auth"), 2000);
    }
    sendTextFrame(S, "{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\"}");
    flag("locked", server->pin() != pinBefore &&
                       awaitMessage(S, QStringLiteral("auth"), 2000).value("err").toString() == "locked" &&
                       server->phoneConnected());

    // Step 8: proof checks.
    RemoteTestClient A;
    const bool aUp = openWebSocket(A);
    auto B = boundClient("127.0.0.21");
    openWebSocket(*B);
    sendTextFrame(*B, "{\"t\":\"hello\",\"token\":\"" + token + "\"}");
    bool plainRefused = awaitMessage(*B, QStringLiteral("authok"), 1200).isEmpty();
    plainRefused = plainRefused && awaitMessage(P, QStringLiteral("replaced"), 300).isEmpty();
    auto C = boundClient("127.0.0.22");
    openWebSocket(*C);
    sendTextFrame(*C, "{\"t\":\"hello\",\"v\":2}");
    const QByteArray chalC = awaitMessage(*C, QStringLiteral("chal"), 2000).value("n").toString().toLatin1();
    sendTextFrame(*B, "{\"t\":\"hello\",\"v\":2}");
    const QByteArray chalB = awaitMessage(*B, QStringLiteral("chal"), 2000).value("n").toString().toLatin1();
    sendTextFrame(*B, proofMessage(remoteProofOf(token, chalC)));
    const bool replayRefused = awaitMessage(*B, QStringLiteral("authok"), 1000).isEmpty();
    sendTextFrame(*C, proofMessage(QByteArray(64, '0')));
    const bool wrongRefused = !awaitMessage(*C, QStringLiteral("auth"), 1500).isEmpty() && server->phoneConnected();
    const bool fresh = chalC.size() == 32 && chalB.size() == 32 && chalC != chalB;
    B->socket->abort();
    C->socket->abort();
    pumpEventsFor(200);
    qInfo("[remotetest]   S5 plain token refused=%d, challenge fresh=%d (%s / %s), replayed proof refused=%d, "
          "wrong proof refused=%d",
          int(plainRefused), int(fresh), chalC.left(8).constData(), chalB.left(8).constData(), int(replayRefused),
          int(wrongRefused));

    // Step 9: the trusted phone reconnects.
    bool replaced = false;
    if (reconnectWithProof(A, token) && !awaitMessage(P, QStringLiteral("replaced"), 2000).isEmpty())
        replaced = !awaitMessage(A, QStringLiteral("authok"), 2000).isEmpty();
    flag("replaced", replaced);
    sendTextFrame(A, "{\"t\":\"ev\",\"id\":7,\"k\":\"b\",\"v\":127}");
    awaitMessage(A, QStringLiteral("ack"), 2000);
    flag("newWins", aUp && evId == 7);

    // Step 10: forgetting the phone.
    server->forgetPhone();
    const bool forgotten = awaitMessage(A, QStringLiteral("auth"), 2000).value("err").toString() == "forgotten";
    RemoteTestClient D;
    openWebSocket(D);
    sendTextFrame(D, "{\"t\":\"hello\",\"token\":\"" + token + "\"}");
    flag("forgot", forgotten && !awaitMessage(D, QStringLiteral("auth"), 2000).isEmpty() && !server->paired() &&
                       lastHash.isEmpty());

    // Step 11: an unmasked frame.
    RemoteTestClient E;
    openWebSocket(E);
    sendTextFrame(E, "{\"t\":\"ping\"}", false);
    pumpEventsFor(500);
    flag("unmasked", E.socket->state() == QAbstractSocket::UnconnectedState);

    // Step 12: slots, untrusted time-out, PIN lock per address.
    std::vector<std::unique_ptr<RemoteTestClient>> fillers;
    for (int i = 0; i < 12; ++i) {
        fillers.push_back(boundClient("127.0.0.31"));
        openWebSocket(*fillers.back());
    }
    pumpEventsFor(300);
    int kept = 0;
    for (const auto &c : fillers)
        kept += c->upgraded && c->socket->state() == QAbstractSocket::ConnectedState;
    for (const char *addr : {"127.0.0.32", "127.0.0.33", "127.0.0.34", "127.0.0.35"})
        for (int i = 0; i < 8; ++i) {
            fillers.push_back(boundClient(addr));
            openWebSocket(*fillers.back());
        }
    pumpEventsFor(300);
    auto K = std::make_unique<RemoteTestClient>();
    pumpEventsFor(50);
    K->socket->bind(QHostAddress(QStringLiteral("127.0.0.36")), 0);
    const bool up = openWebSocket(*K);
    server->setTrust(lastHash.isEmpty()
                         ? QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex())
                         : lastHash,
                     QStringLiteral("Gate Phone"));
    const bool authorised = up && reconnectWithProof(*K, token) && !awaitMessage(*K, QStringLiteral("authok"), 2000).isEmpty();
    fillers.clear();
    pumpEventsFor(300);
    server->setGraceMs(700);
    auto L = boundClient("127.0.0.37");
    openWebSocket(*L);
    sendTextFrame(*L, "{\"t\":\"hello\",\"v\":2}");
    pumpEventsFor(1500);
    const bool closed = L->socket->state() == QAbstractSocket::UnconnectedState && server->phoneConnected();
    server->setGraceMs(60000);
    auto M = boundClient("127.0.0.38");
    auto N = boundClient("127.0.0.39");
    openWebSocket(*M);
    openWebSocket(*N);
    pumpEventsFor(1100);
    for (int i = 0; i < 5; ++i) {
        sendTextFrame(*M, "{\"t\":\"pin\",\"pin\":\"111111x\"}");
        awaitMessage(*M, QStringLiteral("auth"), 2000);
    }
    sendTextFrame(*M, "{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\"}");
    const bool lockedM = awaitMessage(*M, QStringLiteral("auth"), 2000).value("err").toString() == "locked";
    sendTextFrame(*N, "{\"t\":\"pin\",\"pin\":\"" + server->pin().toLatin1() + "\",\"name\":\"Second\"}");
    const bool pairedN = !awaitMessage(*N, QStringLiteral("paired"), 2000).isEmpty();
    qInfo("[remotetest]   S5 slots: %d of %d from one address kept (cap %d); key phone with every slot taken: "
          "up=%d authorised=%d; untrusted WebSocket closed=%d; PIN lock per address: .38 locked=%d, .39 paired=%d",
          kept, 12, RemoteServer::kMaxPerAddress, int(up), int(authorised), int(closed), int(lockedM), int(pairedN));
    const bool slotsHeld = kept >= 1 && kept <= 8 && authorised;

    // Step 13: page scripts.
    bool sha = false;
    bool hmac = false;
    bool proof = false;
    QFile auth(QStringLiteral(":/remote/auth.js"));
    if (auth.open(QIODevice::ReadOnly)) {
        QJSEngine js;
        js.evaluate(QString::fromUtf8(auth.readAll()));
        sha = js.evaluate(QStringLiteral("zomoSha256Hex('abc')")).toString() ==
              QLatin1String("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // RFC 4231 test case 2.
        hmac = js.evaluate(QStringLiteral("zomoHmacHex('Jefe','what do ya want for nothing?')")).toString() ==
               QLatin1String("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        const QByteArray chal = randomHex(16);
        proof = js.evaluate(QStringLiteral("zomoRemoteProof('%1','%2')")
                                .arg(QString::fromLatin1(token), QString::fromLatin1(chal)))
                    .toString()
                    .toLatin1() == remoteProofOf(token, chal);
    }
    const bool pageWithoutKey = page.contains("/auth.js") && !page.contains("t: \"hello\", token");
    qInfo("[remotetest]   S5 auth.js: sha256=%d hmac(RFC 4231)=%d proof=%d page loads auth.js and no longer sends "
          "the key=%d",
          int(sha), int(hmac), int(proof), int(pageWithoutKey));
    flag("s5", plainRefused && fresh && replayRefused && wrongRefused && slotsHeld && closed && lockedM && pairedN &&
                   sha && hmac && proof && pageWithoutKey);

    // Step 14.
    server->setEnabled(false);

    // Step 15: layout fitting.
    {
        QJSEngine js;
        QFile fit(QStringLiteral(":/remote/fit.js"));
        if (fit.open(QIODevice::ReadOnly)) {
            js.evaluate(QString::fromUtf8(fit.readAll()));
            const QJsonArray one = evalArray(js, QStringLiteral("JSON.stringify(zomoFit([{id:1,k:'b'}],390,700))"));
            flag("fit1", !one.isEmpty() && one[0].toObject().value("w").toDouble() > 0.95 &&
                             one[0].toObject().value("h").toDouble() > 0.95);
            bool many = true;
            bool onGrid = true;
            const int sizes[4][2] = {{390, 700}, {700, 390}, {1024, 1300}, {1300, 1024}};
            for (const auto &sz : sizes) {
                const QJsonArray a = evalArray(
                    js, QStringLiteral("var a=[];for(var i=1;i<=8;i++)a.push({id:i,k:'f'});for(var i=9;i<=40;i++)"
                                       "a.push({id:i,k:'b'});JSON.stringify(zomoFit(a,%1,%2))")
                            .arg(sz[0])
                            .arg(sz[1]));
                if (a.size() != 40) {
                    many = false;
                    break;
                }
                for (const QJsonValue &v : a) {
                    const QJsonObject c = v.toObject();
                    const double x = c.value("x").toDouble(), y = c.value("y").toDouble();
                    const double w = c.value("w").toDouble(), h = c.value("h").toDouble();
                    many = many && w > 0.005 && h > 0.005 && x >= 0 && y >= 0 && x + w <= 1.0001 && y + h <= 1.0001;
                }
                many = many && allApart(a);
            }
            for (const auto &sz : sizes) {
                const int bad =
                    js.evaluate(QStringLiteral(
                                    "var a=[];for(var i=1;i<=3;i++)a.push({id:i,k:'f'});for(var i=4;i<=21;i++)"
                                    "a.push({id:i,k:'b'});a.push({id:22,k:'p'});var W=%1,H=%2,s=zomoGridStep(W,H),"
                                    "bad=0;zomoFit(a,W,H).forEach(function(c){[c.x*W,c.y*H,(c.x+c.w)*W,(c.y+c.h)*H]"
                                    ".forEach(function(v){if(Math.abs(v/s-Math.round(v/s))>1e-6)bad++;});});bad")
                                    .arg(sz[0])
                                    .arg(sz[1]))
                        .toInt();
                if (bad != 0) {
                    qInfo("[remotetest]   FIT off the EDIT grid at %dx%d: %d edge(s)", sz[0], sz[1], bad);
                    onGrid = false;
                }
            }
            flag("fitMany", many);
            flag("fitOnGrid", onGrid);
            bool prev = true;
            for (const auto &sz : {std::pair<int, int>{390, 700}, std::pair<int, int>{1150, 1150}}) {
                const QJsonArray a = evalArray(
                    js, QStringLiteral("var a=[];for(var i=1;i<=3;i++)a.push({id:i,k:'f'});for(var i=4;i<=21;i++)"
                                       "a.push({id:i,k:'b'});a.push({id:22,k:'p'});JSON.stringify(zomoFit(a,%1,%2))")
                            .arg(sz.first)
                            .arg(sz.second));
                QJsonObject button;
                QJsonObject preview;
                for (const QJsonValue &v : a) {
                    if (v.toObject().value("id").toInt() == 4)
                        button = v.toObject();
                    if (v.toObject().value("id").toInt() == 22)
                        preview = v.toObject();
                }
                const double bw = button.value("w").toDouble() > 1e-9 ? button.value("w").toDouble() : 1e-9;
                const double bh = button.value("h").toDouble() > 1e-9 ? button.value("h").toDouble() : 1e-9;
                const double rw = preview.value("w").toDouble() / bw;
                const double rh = preview.value("h").toDouble() / bh;
                prev = prev && rw > 2.9 && rw < 3.4 && rh > 1.9 && rh < 2.3 && allApart(a);
            }
            flag("fitPreview", prev);
            flag("grid", js.evaluate(QStringLiteral("zomoGridStep(390,700)")).toInt() == 20 &&
                             js.evaluate(QStringLiteral("zomoGridStep(200,100)")).toInt() == 12 &&
                             js.evaluate(QStringLiteral("zomoSnap(31,20)")).toInt() == 40 &&
                             js.evaluate(QStringLiteral("zomoSnap(29,20)")).toInt() == 20);
            const QJsonArray order = evalArray(
                js, QStringLiteral("JSON.stringify(zomoFit([{id:1,k:'b'},{id:2,k:'b'},{id:3,k:'b'}],700,390))"));
            flag("fitOrder", order.size() == 3 && order[1].toObject().value("x").toDouble() >
                                                     order[0].toObject().value("x").toDouble());
        }
    }

    // Step 16: QR encoder.
    flag("qrFormat", qrFormatBits(0, 0) == 0x5412 && qrFormatBits(1, 0) == 0x77C4);
    flag("qrVersion", qrVersionBits(7) == 0x07C94);
    {
        const QByteArray data = QByteArray::fromHex("40d2754776173b7c2f2f3139322e3136382e31");
        bool rs = true;
        for (int count : {10, 16, 26}) {
            const QByteArray word = data + rsRemainder(data, count);
            quint8 point = 1;
            for (int i = 0; i < count; ++i) {
                quint8 v = 0;
                for (const char b : word)
                    v = gfMultiply(v, point) ^ quint8(b);
                rs = rs && v == 0;
                point = gfMultiply(point, 2);
            }
        }
        flag("qrRs", rs);
        int version = 0;
        int mask = -1;
        const QrMatrix m = encodeQrCode("http://192.168.1.10:7720/", &version, &mask);
        const int n = int(m.size());
        flag("qrMatrix", version == 2 && n == 25 && mask >= 0 && mask < 8 && qrFinderAt(m, 0, 0) &&
                             qrFinderAt(m, 0, n - 7) && qrFinderAt(m, n - 7, 0) && m[n - 8][8] == 1);
        const QString ui = server->qr();
        flag("qrUi", ui.startsWith(QLatin1String("25:")) || server->qr().startsWith(QLatin1String("29:")));
    }

    // Step 17: port clamp.
    bool clampOk = false;
    {
        RemoteServer second;
        second.setPort(65535);
        clampOk = second.port() < 65535;
        qInfo("[remotetest]   L56 port 65535 asked -> port %d, discovery %d -> %s", second.port(), second.port() + 1,
              clampOk ? "ok" : "FAIL");
    }

    // Tear-down: clients, then the server.
    K.reset();
    L.reset();
    M.reset();
    N.reset();
    B.reset();
    C.reset();

    static const char *const keys[] = {
        "s5", "page", "fitjs", "404", "405", "accept", "handshake", "layout1", "connected", "button+ack", "fader",
        "junk", "edited", "pushed", "pong", "led", "replaced", "newWins", "unmasked", "fit1", "fitMany", "fitOrder",
        "asksPin", "noEvBeforeTrust", "wrongPin", "paired", "pinOnce", "strangerCannotKick", "stillWorks", "locked",
        "forgot", "qrFormat", "qrVersion", "qrRs", "qrMatrix", "qrUi", "info", "msgFilter", "gen", "discovery",
        "discoveryQuiet", "reset", "pvGrab", "pvPhone", "pvOff", "genStop", "fitPreview", "grid", "fitOnGrid"};
    QString line = QStringLiteral("[selftest] REMOTETEST:");
    bool all = clampOk;
    for (const char *k : keys) {
        const bool v = f.value(QLatin1String(k), false);
        all = all && v;
        line += QStringLiteral(" %1=%2").arg(QLatin1String(k)).arg(int(v));
    }
    line += QStringLiteral(" -> %1").arg(all ? QStringLiteral("GREEN") : QStringLiteral("RED"));
    qInfo("%s", qUtf8Printable(line));
    server.reset();
    return all ? 0 : 1;
}

ZM_SELF_TEST(zmRunRemoteTest);
