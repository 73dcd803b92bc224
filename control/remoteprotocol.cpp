#include "control/remoteprotocol.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>

#include <algorithm>
#include <cmath>

HttpHead parseHttpHead(const QByteArray &head)
{
    HttpHead h;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return h;
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (!parts.isEmpty())
        h.method = parts.at(0);
    if (parts.size() > 1)
        h.path = parts.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        h.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return h;
}

QByteArray httpResponse(int code, const QByteArray &reason, const QByteArray &contentType,
                        const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

QByteArray webSocketAccept(const QByteArray &key)
{
    return QCryptographicHash::hash(key.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray webSocketUpgradeResponse(const QByteArray &key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           webSocketAccept(key) + "\r\n\r\n";
}

WsRead readClientFrame(const QByteArray &buffer, WsFrame *frame)
{
    const qsizetype size = buffer.size();
    if (size < 2)
        return WsRead::NeedMore;
    const auto *b = reinterpret_cast<const quint8 *>(buffer.constData());
    frame->fin = (b[0] & 0x80) != 0;
    frame->opcode = b[0] & 0x0F;
    frame->masked = (b[1] & 0x80) != 0;
    const int l = b[1] & 0x7F;
    qsizetype header = 2;
    quint64 length = quint64(l);
    if (l == 126) {
        if (size < 4)
            return WsRead::NeedMore;
        length = (quint64(b[2]) << 8) | b[3];
        header = 4;
    } else if (l == 127) {
        if (size < 10)
            return WsRead::NeedMore;
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | b[i];
        header = 10;
    }
    frame->length = length;
    if (!frame->masked || !frame->fin || length > kRemoteMaxFrame)
        return WsRead::Bad;
    const qsizetype total = header + 4 + qsizetype(length);
    if (size < total)
        return WsRead::NeedMore;
    const quint8 *mask = b + header;
    frame->payload.resize(qsizetype(length));
    char *out = frame->payload.data();
    for (qsizetype i = 0; i < qsizetype(length); ++i)
        out[i] = char(b[header + 4 + i] ^ mask[i % 4]);
    frame->consumed = total;
    return WsRead::Frame;
}

QByteArray textFrame(const QByteArray &payload)
{
    QByteArray f;
    const quint64 n = quint64(payload.size());
    f.reserve(payload.size() + 10);
    f.append(char(0x81));
    if (n < 126) {
        f.append(char(n));
    } else if (n > 65535) {
        f.append(char(127));
        for (int i = 7; i >= 0; --i)
            f.append(char((n >> (8 * i)) & 0xFF));
    } else {
        f.append(char(126));
        f.append(char((n >> 8) & 0xFF));
        f.append(char(n & 0xFF));
    }
    f.append(payload);
    return f;
}

QByteArray pongFrame(const QByteArray &pingPayload)
{
    const QByteArray p = pingPayload.left(125);
    QByteArray f;
    f.append(char(0x8A));
    f.append(char(p.size()));
    f.append(p);
    return f;
}

QByteArray closeFrame()
{
    return QByteArray("\x88\x00", 2);
}

int jsonInt(const QJsonObject &o, const QString &key, int def)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return def;
    return int(d);
}

bool jsonFlag(const QJsonObject &o, const QString &key, bool def)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : def;
}

QString jsonText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

QByteArray compactJson(const QJsonObject &o)
{
    // QJsonObject keeps its members sorted by name, so the compact form is canonical.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool parseJsonObject(const QByteArray &text, QJsonObject *out)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

QByteArray pongMessage(const QJsonObject &ping)
{
    const QJsonValue ts = ping.value(QStringLiteral("ts"));
    const double stamp = ts.isDouble() ? ts.toDouble() : -1.0;
    if (!(stamp >= 0) || !std::isfinite(stamp))
        return QByteArrayLiteral("{\"t\":\"pong\"}");
    return "{\"t\":\"pong\",\"ts\":" + QByteArray::number(std::llround(std::min(stamp, 9.0e15))) + '}';
}

PhoneMessage decodePhoneMessage(const QByteArray &text, bool trusted)
{
    PhoneMessage r;
    QJsonObject m;
    if (!parseJsonObject(text, &m))
        return r;
    const QJsonValue tv = m.value(QStringLiteral("t"));
    if (!tv.isString())
        return r;
    const QString t = tv.toString();
    r.object = m;
    if (t == QLatin1String("ping")) {
        r.kind = PhoneMessage::Ping;
        r.answer = pongMessage(m);
        return r;
    }
    if (t == QLatin1String("hello")) {
        r.kind = PhoneMessage::Hello;
        return r;
    }
    if (t == QLatin1String("proof")) {
        r.kind = PhoneMessage::Proof;
        return r;
    }
    if (t == QLatin1String("pin")) {
        r.kind = PhoneMessage::Pin;
        return r;
    }
    if (!trusted)
        return PhoneMessage();
    if (t == QLatin1String("pv")) {
        r.kind = PhoneMessage::Preview;
        r.on = jsonFlag(m, QStringLiteral("on"), false);
    } else if (t == QLatin1String("pvq")) {
        r.kind = PhoneMessage::PreviewQuality;
        r.value = std::clamp(jsonInt(m, QStringLiteral("q"), 1), 0, 2);
    } else if (t == QLatin1String("name")) {
        r.text = jsonText(m, QStringLiteral("name")).trimmed().left(40);
        if (!r.text.isEmpty())
            r.kind = PhoneMessage::Name;
    } else if (t == QLatin1String("dflt")) {
        r.id = jsonInt(m, QStringLiteral("id"), -1);
        if (r.id > 0)
            r.kind = PhoneMessage::Reset;
    } else if (t == QLatin1String("gen")) {
        r.text = jsonText(m, QStringLiteral("what"));
        if (r.text == QLatin1String("go") || r.text == QLatin1String("stopall") ||
            r.text == QLatin1String("cues") || r.text == QLatin1String("matrix")) {
            r.kind = PhoneMessage::Generate;
            r.value = std::clamp(jsonInt(m, QStringLiteral("page"), 0), 0, 63);
        }
    } else if (t == QLatin1String("ev")) {
        r.id = jsonInt(m, QStringLiteral("id"), -1);
        const QString k = jsonText(m, QStringLiteral("k"));
        if (r.id > 0 && (k == QLatin1String("b") || k == QLatin1String("f"))) {
            r.kind = PhoneMessage::Event;
            r.controlKind = k == QLatin1String("b") ? 0 : 1;
            r.value = std::clamp(jsonInt(m, QStringLiteral("v"), 0), 0, 127);
        }
    } else if (t == QLatin1String("layout")) {
        const QJsonObject layout = m.value(QStringLiteral("layout")).toObject();
        if (layout.value(QStringLiteral("controls")).isArray()) {
            r.kind = PhoneMessage::Layout;
            r.layout = compactJson(layout);
        }
    }
    if (r.kind == PhoneMessage::Ignored)
        r.object = QJsonObject();
    return r;
}
