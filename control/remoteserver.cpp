#include "control/remoteserver.h"

#include "control/qrcode.h"
#include "control/remotepairing.h"
#include "control/remotepreview.h"
#include "control/remoteprotocol.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

ZM_QML_TYPE(RemoteServer);

namespace
{

QString peerAddressText(const QTcpSocket *s)
{
    const QHostAddress a = s->peerAddress();
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

bool isPrivateIpv4(const QString &text)
{
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ip = a.toIPv4Address();
    if ((ip & 0xFFFF0000u) == 0xA9FE0000u) // link-local
        return false;
    return (ip & 0xFF000000u) == 0x0A000000u || (ip & 0xFFF00000u) == 0xAC100000u ||
           (ip & 0xFFFF0000u) == 0xC0A80000u;
}

struct PageFile {
    const char *path;
    const char *resource;
    const char *type;
};

constexpr PageFile kPageFiles[] = {
    {"/", ":/remote/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/remote/index.html", "text/html; charset=utf-8"},
    {"/fit.js", ":/remote/fit.js", "text/javascript; charset=utf-8"},
    {"/auth.js", ":/remote/auth.js", "text/javascript; charset=utf-8"},
    {"/manifest.webmanifest", ":/remote/manifest.webmanifest", "application/manifest+json"},
};

qint64 systemEpochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

RemoteServer::RemoteServer(QObject *parent)
    : QObject(parent)
{
    m_pin = drawPin();
    m_preview = new RemotePreview(this);
    connect(m_preview, &RemotePreview::frame, this, &RemoteServer::onPreviewFrame,
            Qt::QueuedConnection);
}

RemoteServer::~RemoteServer()
{
    stopListening();
}

qint64 RemoteServer::nowMs() const
{
    return m_clock ? m_clock() : systemEpochMs();
}

void RemoteServer::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit stateChanged();
}

void RemoteServer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        if (!startListening())
            m_enabled = false;
    } else {
        stopListening();
    }
    emit stateChanged();
}

void RemoteServer::setPort(int port)
{
    const int p = std::clamp(port, 1024, 65534);
    if (p == m_port)
        return;
    if (m_enabled) {
        stopListening();
        m_port = p;
        if (!startListening()) {
            m_enabled = false;
            emit stateChanged();
            return;
        }
    } else {
        m_port = p;
    }
    emit stateChanged();
}

QString RemoteServer::chooseAddress(const QList<InterfaceAddresses> &interfaces)
{
    for (const InterfaceAddresses &i : interfaces) {
        if (!i.upRunning || i.loopback)
            continue;
        for (const QString &a : i.ipv4)
            if (isPrivateIpv4(a))
                return a;
    }
    return QStringLiteral("127.0.0.1");
}

QString RemoteServer::url() const
{
    QList<InterfaceAddresses> list;
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        InterfaceAddresses ia;
        const auto f = ni.flags();
        ia.upRunning = f.testFlag(QNetworkInterface::IsUp) && f.testFlag(QNetworkInterface::IsRunning);
        ia.loopback = f.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &e : ni.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                ia.ipv4.append(e.ip().toString());
        list.append(ia);
    }
    return QStringLiteral("http://%1:%2/").arg(chooseAddress(list)).arg(m_port);
}

QString RemoteServer::qr() const
{
    return qrText(url());
}

bool RemoteServer::startListening()
{
    stopListening();
    m_tcpServer = new QTcpServer(this);
    m_tcpServer->setProxy(QNetworkProxy::NoProxy);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &RemoteServer::onNewConnection);
    if (!m_tcpServer->listen(QHostAddress::AnyIPv4, quint16(m_port))) {
        qWarning("[remote] cannot listen on port %d: %s", m_port,
                 qUtf8Printable(m_tcpServer->errorString()));
        setStatus(QStringLiteral("port %1 busy").arg(m_port));
        m_tcpServer->deleteLater();
        m_tcpServer = nullptr;
        return false;
    }
    m_discoverySocket = new QUdpSocket(this);
    m_discoverySocket->setProxy(QNetworkProxy::NoProxy);
    if (m_discoverySocket->bind(QHostAddress::AnyIPv4, quint16(m_port + 1),
                                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        connect(m_discoverySocket, &QUdpSocket::readyRead, this, &RemoteServer::onDiscoveryDatagram);
    } else {
        qWarning("[remote] discovery port %d busy - the Android app will need the address typed in",
                 m_port + 1);
    }
    qInfo("[remote] phone remote listening on port %d", m_port);
    setStatus(QStringLiteral("waiting for the phone"));
    return true;
}

void RemoteServer::stopListening()
{
    const QList<QTcpSocket *> taken = m_inBuffers.keys();
    m_inBuffers.clear();
    m_webSockets.clear();
    m_challenges.clear();
    m_connections.clear();
    m_trustedSocket = nullptr;
    m_preview->setActive(false);
    for (QTcpSocket *s : taken) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    if (m_discoverySocket) {
        m_discoverySocket->close();
        m_discoverySocket->deleteLater();
        m_discoverySocket = nullptr;
    }
    if (m_tcpServer) {
        m_tcpServer->close();
        m_tcpServer->deleteLater();
        m_tcpServer = nullptr;
        qInfo("[remote] phone remote stopped");
    }
    m_status = QStringLiteral("off");
}

void RemoteServer::onNewConnection()
{
    while (m_tcpServer && m_tcpServer->hasPendingConnections()) {
        QTcpSocket *s = m_tcpServer->nextPendingConnection();
        if (!s)
            break;
        const QString addr = peerAddressText(s);
        int same = 0;
        for (QTcpSocket *c : std::as_const(m_connections))
            if (c != m_trustedSocket && peerAddressText(c) == addr)
                ++same;
        if (same >= kMaxPerAddress) {
            s->abort();
            s->deleteLater();
            continue;
        }
        if (m_inBuffers.size() >= kMaxConnections) {
            QTcpSocket *oldest = nullptr;
            for (QTcpSocket *c : std::as_const(m_connections))
                if (c != m_trustedSocket) {
                    oldest = c;
                    break;
                }
            if (!oldest) {
                s->abort();
                s->deleteLater();
                continue;
            }
            qInfo("[remote] every slot taken - the oldest untrusted connection (%s) makes room",
                  qUtf8Printable(peerAddressText(oldest)));
            oldest->abort();
            // The abort normally reports the disconnect at once; make sure the slot is free.
            if (m_connections.contains(oldest))
                onSocketDisconnected(oldest);
        }
        m_inBuffers.insert(s, QByteArray());
        m_connections.append(s);
        QTimer::singleShot(m_handshakeMs, s, [this, s] { onHandshakeTimeout(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onSocketReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onSocketDisconnected(s); });
    }
}

void RemoteServer::onHandshakeTimeout(QTcpSocket *s)
{
    if (m_inBuffers.contains(s) && !m_webSockets.contains(s))
        s->abort();
}

void RemoteServer::onGraceTimeout(QTcpSocket *s)
{
    if (m_webSockets.contains(s) && s != m_trustedSocket)
        s->abort();
}

void RemoteServer::onSocketReadyRead(QTcpSocket *s)
{
    auto it = m_inBuffers.find(s);
    if (it == m_inBuffers.end())
        return;
    it->append(s->readAll());
    if (m_webSockets.contains(s)) {
        processFrames(s);
        return;
    }
    const qsizetype d = it->indexOf("\r\n\r\n");
    if (d >= 0) {
        const QByteArray head = it->left(d);
        it->remove(0, d + 4);
        handleHttpRequest(s, head);
    } else if (it->size() > kRemoteMaxHead) {
        s->abort();
    }
}

void RemoteServer::closeGracefully(QTcpSocket *s)
{
    s->flush();
    s->disconnectFromHost();
}

void RemoteServer::handleHttpRequest(QTcpSocket *s, const QByteArray &head)
{
    const HttpHead h = parseHttpHead(head);
    auto answer = [this, s](int code, const QByteArray &reason, const QByteArray &type,
                            const QByteArray &body) {
        s->write(httpResponse(code, reason, type, body));
        closeGracefully(s);
    };
    if (h.method != "GET") {
        answer(405, "Method Not Allowed", "text/plain", "GET only");
        return;
    }
    if (h.path != "/ws") {
        for (const PageFile &f : kPageFiles) {
            if (h.path != f.path)
                continue;
            QFile file(QString::fromLatin1(f.resource));
            if (!file.open(QIODevice::ReadOnly))
                break;
            answer(200, "OK", f.type, file.readAll());
            return;
        }
        answer(404, "Not Found", "text/plain", "not found");
        return;
    }
    const QByteArray key = h.headers.value("sec-websocket-key");
    if (!h.headers.value("upgrade").toLower().contains("websocket") || key.isEmpty()) {
        answer(400, "Bad Request", "text/plain", "websocket upgrade expected");
        return;
    }
    s->write(webSocketUpgradeResponse(key));
    s->flush();
    m_webSockets.insert(s);
    QTimer::singleShot(m_graceMs, s, [this, s] { onGraceTimeout(s); });
    qInfo("[remote] a device opened the remote from %s (not trusted yet)",
          qUtf8Printable(peerAddressText(s)));
    if (!m_inBuffers.value(s).isEmpty())
        processFrames(s);
}

void RemoteServer::processFrames(QTcpSocket *s)
{
    for (int handled = 0;; ++handled) {
        auto it = m_inBuffers.find(s);
        if (it == m_inBuffers.end())
            return;
        if (handled == kFramesPerWake) {
            // The rest waits behind whatever else the interface thread has queued meanwhile; a
            // socket deleted by then takes the call with it.
            QMetaObject::invokeMethod(
                s, [this, s] { processFrames(s); }, Qt::QueuedConnection);
            return;
        }
        WsFrame f;
        const WsRead r = readClientFrame(*it, &f);
        if (r == WsRead::NeedMore)
            return;
        if (r == WsRead::Bad) {
            qWarning("[remote] bad frame (masked=%d fin=%d len=%llu) - dropped", f.masked ? 1 : 0,
                     f.fin ? 1 : 0, static_cast<unsigned long long>(f.length));
            dropConnection(s);
            return;
        }
        it->remove(0, f.consumed);
        switch (f.opcode) {
        case 8:
            s->write(closeFrame());
            s->flush();
            dropConnection(s);
            return;
        case 9:
            s->write(pongFrame(f.payload));
            s->flush();
            break;
        case 1:
            handleMessage(s, f.payload);
            if (!m_webSockets.contains(s))
                return;
            break;
        default: break;
        }
    }
}

void RemoteServer::sendTextFrame(QTcpSocket *s, const QByteArray &bytes)
{
    if (!s)
        return;
    s->write(textFrame(bytes));
    s->flush();
}

void RemoteServer::dropConnection(QTcpSocket *s)
{
    if (s == m_trustedSocket) {
        m_trustedSocket = nullptr;
        m_preview->setActive(false);
        setStatus(QStringLiteral("waiting for the phone"));
        emit stateChanged();
    }
    m_inBuffers.remove(s);
    m_webSockets.remove(s);
    s->abort();
    // The abort reports the disconnect of a connected socket; one that was already closing
    // must not stay in the tables once it is deleted.
    if (m_connections.contains(s))
        onSocketDisconnected(s);
    s->deleteLater();
}

void RemoteServer::onSocketDisconnected(QTcpSocket *s)
{
    m_inBuffers.remove(s);
    m_webSockets.remove(s);
    m_challenges.remove(s);
    m_connections.removeAll(s);
    if (s == m_trustedSocket) {
        m_trustedSocket = nullptr;
        m_preview->setActive(false);
        qInfo("[remote] phone disconnected");
        setStatus(QStringLiteral("waiting for the phone"));
        emit stateChanged();
    }
    s->deleteLater();
}

void RemoteServer::onDiscoveryDatagram()
{
    while (m_discoverySocket && m_discoverySocket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_discoverySocket->receiveDatagram();
        if (d.data().trimmed() != "ZOMO-REMOTE?")
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("t"), QStringLiteral("zomo"));
        o.insert(QStringLiteral("name"), QHostInfo::localHostName());
        o.insert(QStringLiteral("port"), m_port);
        o.insert(QStringLiteral("ver"), QStringLiteral(ZM_REMOTE_VERSION));
        m_discoverySocket->writeDatagram(compactJson(o), d.senderAddress(), quint16(d.senderPort()));
    }
}

void RemoteServer::onPreviewFrame(const QByteArray &jpeg)
{
    if (!m_trustedSocket || !m_preview->active() ||
        m_trustedSocket->bytesToWrite() > kPreviewBacklog)
        return;
    sendTextFrame(m_trustedSocket, "{\"t\":\"pv\",\"img\":\"" + jpeg.toBase64() + "\"}");
}

void RemoteServer::handleMessage(QTcpSocket *s, const QByteArray &text)
{
    const PhoneMessage m = decodePhoneMessage(text, s == m_trustedSocket);
    switch (m.kind) {
    case PhoneMessage::Ignored: break;
    case PhoneMessage::Ping: sendTextFrame(s, m.answer); break;
    case PhoneMessage::Hello: handleHello(s, m.object); break;
    case PhoneMessage::Proof: handleProof(s, m.object); break;
    case PhoneMessage::Pin: handlePin(s, m.object); break;
    case PhoneMessage::Preview: m_preview->setActive(m.on); break;
    case PhoneMessage::PreviewQuality: m_preview->setQuality(m.value); break;
    case PhoneMessage::Name:
        if (m.text != m_pairedName) {
            m_pairedName = m.text;
            qInfo("[remote] phone renamed: %s", qUtf8Printable(m.text));
            emit trustChanged(QString::fromLatin1(m_tokenHashHex), m_pairedName);
        }
        break;
    case PhoneMessage::Reset: emit controlReset(m.id); break;
    case PhoneMessage::Generate: emit generateRequested(m.text, m.value); break;
    case PhoneMessage::Event: {
        emit controlEvent(m.id, m.controlKind, m.value);
        QJsonObject ack;
        ack.insert(QStringLiteral("t"), QStringLiteral("ack"));
        ack.insert(QStringLiteral("id"), m.id);
        ack.insert(QStringLiteral("v"), m.value);
        sendTextFrame(m_trustedSocket, compactJson(ack));
        break;
    }
    case PhoneMessage::Layout:
        m_layoutJson = m.layout;
        emit layoutEdited(QString::fromUtf8(m_layoutJson));
        break;
    }
}

void RemoteServer::handleHello(QTcpSocket *s, const QJsonObject &m)
{
    if (m_tokenHashHex.isEmpty() || m.contains(QStringLiteral("token"))) {
        sendTextFrame(s, QByteArrayLiteral("{\"t\":\"auth\"}"));
        return;
    }
    const QByteArray challenge = randomHex(16);
    m_challenges.insert(s, challenge);
    sendTextFrame(s, "{\"t\":\"chal\",\"n\":\"" + challenge + "\"}");
}

void RemoteServer::handleProof(QTcpSocket *s, const QJsonObject &m)
{
    const QByteArray challenge = m_challenges.take(s);
    const QByteArray mac = jsonText(m, QStringLiteral("mac")).toLatin1().toLower();
    if (!challenge.isEmpty() && !m_tokenHashHex.isEmpty() &&
        sameBytes(mac, proofMac(m_tokenHashHex, challenge))) {
        trustConnection(s);
        return;
    }
    qInfo("[remote] a device at %s answered the challenge wrongly - not trusted",
          qUtf8Printable(peerAddressText(s)));
    sendTextFrame(s, QByteArrayLiteral("{\"t\":\"auth\"}"));
}

void RemoteServer::handlePin(QTcpSocket *s, const QJsonObject &m)
{
    const qint64 now = nowMs();
    const QString addr = peerAddressText(s);
    const auto locked = m_lockedUntil.constFind(addr);
    if (locked != m_lockedUntil.cend() && *locked > now) {
        sendTextFrame(s, "{\"t\":\"auth\",\"err\":\"locked\",\"wait\":" +
                             QByteArray::number(lockWaitSeconds(*locked, now)) + '}');
        return;
    }
    const QString given = jsonText(m, QStringLiteral("pin")).trimmed();
    if (!m_pin.isEmpty() && given == m_pin) {
        const QByteArray token = randomHex(32);
        m_tokenHashHex = tokenHash(token);
        QString name = jsonText(m, QStringLiteral("name")).trimmed().left(40);
        if (name.isEmpty())
            name = QStringLiteral("Phone");
        m_pairedName = name;
        m_wrongPins.remove(addr);
        newPin();
        qInfo("[remote] paired a new phone: %s", qUtf8Printable(name));
        emit trustChanged(QString::fromLatin1(m_tokenHashHex), m_pairedName);
        sendTextFrame(s, "{\"t\":\"paired\",\"token\":\"" + token + "\"}");
        trustConnection(s);
        return;
    }
    const int count = m_wrongPins.value(addr, 0) + 1;
    if (count < kRemoteWrongPinLimit) {
        m_wrongPins.insert(addr, count);
        sendTextFrame(s, QByteArrayLiteral("{\"t\":\"auth\",\"err\":\"wrong\"}"));
        return;
    }
    m_wrongPins.remove(addr);
    for (auto it = m_lockedUntil.begin(); it != m_lockedUntil.end();)
        it = it.value() <= now ? m_lockedUntil.erase(it) : std::next(it);
    m_lockedUntil.insert(addr, now + kRemoteLockMs);
    newPin();
    qWarning("[remote] %d wrong PINs in a row from %s - pairing locked for that address for %d s, "
             "new PIN issued",
             kRemoteWrongPinLimit, qUtf8Printable(addr), int(kRemoteLockMs / 1000));
    sendTextFrame(s, "{\"t\":\"auth\",\"err\":\"locked\",\"wait\":" +
                         QByteArray::number(kRemoteLockMs / 1000) + '}');
}

void RemoteServer::trustConnection(QTcpSocket *s)
{
    if (m_trustedSocket && m_trustedSocket != s) {
        QTcpSocket *old = m_trustedSocket;
        m_trustedSocket = nullptr;
        m_preview->setActive(false);
        sendTextFrame(old, QByteArrayLiteral("{\"t\":\"replaced\"}"));
        closeGracefully(old);
        qInfo("[remote] the trusted phone reconnected - the old connection was closed");
    }
    m_trustedSocket = s;
    qInfo("[remote] phone connected (%s) from %s", qUtf8Printable(m_pairedName),
          qUtf8Printable(peerAddressText(s)));
    setStatus(QStringLiteral("phone connected"));
    emit stateChanged();
    sendTextFrame(s, QByteArrayLiteral("{\"t\":\"authok\"}"));
    sendTextFrame(s, "{\"t\":\"layout\",\"layout\":" + m_layoutJson + '}');
}

void RemoteServer::setLayout(const QString &layoutJson)
{
    QJsonObject o;
    if (!parseJsonObject(layoutJson.toUtf8(), &o) || !o.value(QStringLiteral("controls")).isArray())
        return;
    const QByteArray compact = compactJson(o);
    if (compact == m_layoutJson)
        return;
    m_layoutJson = compact;
    sendTextFrame(m_trustedSocket, "{\"t\":\"layout\",\"layout\":" + m_layoutJson + '}');
}

void RemoteServer::sendLed(int id, const QString &color)
{
    QJsonObject o;
    o.insert(QStringLiteral("t"), QStringLiteral("led"));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("c"), color);
    sendTextFrame(m_trustedSocket, compactJson(o));
}

void RemoteServer::sendValue(int id, int value)
{
    QJsonObject o;
    o.insert(QStringLiteral("t"), QStringLiteral("val"));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("v"), std::clamp(value, 0, 127));
    sendTextFrame(m_trustedSocket, compactJson(o));
}

void RemoteServer::sendMsg(const QString &json)
{
    QJsonObject o;
    if (!parseJsonObject(json.toUtf8(), &o))
        return;
    const QJsonValue t = o.value(QStringLiteral("t"));
    if (!t.isString() || t.toString().isEmpty())
        return;
    sendTextFrame(m_trustedSocket, compactJson(o));
}

void RemoteServer::setTrust(const QString &tokenHashHex, const QString &name)
{
    const QString h = tokenHashHex.trimmed().toLower();
    m_tokenHashHex = h.size() == 64 ? h.toLatin1() : QByteArray();
    m_pairedName = m_tokenHashHex.isEmpty() ? QString() : name.left(40);
    emit stateChanged();
}

void RemoteServer::forgetPhone()
{
    m_tokenHashHex.clear();
    m_pairedName.clear();
    m_preview->setActive(false);
    if (m_trustedSocket) {
        QTcpSocket *s = m_trustedSocket;
        sendTextFrame(s, QByteArrayLiteral("{\"t\":\"auth\",\"err\":\"forgotten\"}"));
        m_trustedSocket = nullptr;
        closeGracefully(s);
    }
    qInfo("[remote] the paired phone was forgotten - the next one needs the PIN");
    setStatus(m_enabled ? QStringLiteral("waiting for the phone") : QStringLiteral("off"));
    emit trustChanged(QString(), QString());
    emit stateChanged();
}

void RemoteServer::newPin()
{
    m_pin = drawPin();
    emit stateChanged();
}
