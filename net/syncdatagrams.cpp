#include "net/syncdatagrams.h"

#include "net/pairingcode.h"
#include "net/syncsequenceguard.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace
{

bool isFiniteNumber(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble());
}

double clampTo(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int roundedWithin(double v, int lo, int hi)
{
    return int(std::lround(clampTo(v, lo, hi)));
}

double thousandths(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

QString versionText(const QString &raw)
{
    QString out;
    for (const QChar c : raw.left(64)) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
            u == u'.')
            out.append(c);
    }
    return out.left(16);
}

QString outputName(const QJsonValue &v)
{
    QString name = v.toString().left(32);
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('>'));
    name.remove(QLatin1Char('&'));
    return name;
}

} // namespace

int syncInt(const QJsonValue &value, int fallback)
{
    if (!isFiniteNumber(value))
        return fallback;
    return int(clampTo(std::trunc(value.toDouble()), double(INT_MIN), double(INT_MAX)));
}

QString plainSenderAddress(const QHostAddress &sender)
{
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : sender.toString();
}

QByteArray signSyncMessage(QJsonObject message, const QByteArray &key, const SyncEnvelope &envelope)
{
    if (key.isEmpty())
        return {};
    message.insert(QStringLiteral("v"), syncFormatVersion);
    message.insert(QStringLiteral("sid"), envelope.runId);
    message.insert(QStringLiteral("c"), double(envelope.counter));
    message.insert(QStringLiteral("t"), double(envelope.wallMs));
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return json + '|' + hmacSha256(key, json).toHex();
}

SyncDatagramParts splitSyncDatagram(const QByteArray &datagram)
{
    const qsizetype bar = datagram.lastIndexOf('|');
    if (bar < 1)
        return {datagram, {}, false};
    return {datagram.left(bar), QByteArray::fromHex(datagram.mid(bar + 1)), true};
}

QJsonObject sanitizeMachineStats(const QJsonObject &stats)
{
    QJsonObject out;
    for (const char *key : {"cpu", "ram", "gl", "vr"}) {
        const QJsonValue v = stats.value(QLatin1String(key));
        if (isFiniteNumber(v))
            out.insert(QLatin1String(key), roundedWithin(v.toDouble(), 0, 100));
    }
    for (const char *key : {"t", "tw"}) {
        const QJsonValue v = stats.value(QLatin1String(key));
        if (isFiniteNumber(v) && v.toDouble() >= 1 && v.toDouble() <= 150)
            out.insert(QLatin1String(key), roundedWithin(v.toDouble(), 1, 150));
    }
    const QJsonValue fa = stats.value(QLatin1String("fa"));
    if (isFiniteNumber(fa))
        out.insert(QLatin1String("fa"), roundedWithin(fa.toDouble(), 0, 2));
    const QJsonValue fps = stats.value(QLatin1String("fps"));
    if (isFiniteNumber(fps))
        out.insert(QLatin1String("fps"), roundedWithin(fps.toDouble(), 0, 1000));
    const QJsonValue ui = stats.value(QLatin1String("ui"));
    out.insert(QLatin1String("ui"), ui.isDouble() && ui.toDouble() == 1 ? 1 : 0);
    const QJsonValue ver = stats.value(QLatin1String("ver"));
    if (ver.isString()) {
        const QString text = versionText(ver.toString());
        if (!text.isEmpty())
            out.insert(QLatin1String("ver"), text);
    }
    QJsonArray outputs;
    for (const QJsonValue &e : stats.value(QLatin1String("o")).toArray()) {
        if (outputs.size() >= 8)
            break;
        const QJsonArray pair = e.toArray();
        if (!e.isArray() || pair.size() != 2 || !isFiniteNumber(pair.at(1)))
            continue;
        outputs.append(
            QJsonArray{outputName(pair.at(0)), roundedWithin(pair.at(1).toDouble(), 0, 1000)});
    }
    out.insert(QLatin1String("o"), outputs);
    return out;
}

QJsonObject sanitizeMatrix(const QJsonObject &matrix)
{
    QJsonArray routes;
    for (const QJsonValue &e : matrix.value(QLatin1String("r")).toArray()) {
        if (routes.size() >= 32)
            break;
        const QJsonArray pair = e.toArray();
        if (pair.size() == 2 && pair.at(0).isString() && pair.at(1).isString())
            routes.append(
                QJsonArray{pair.at(0).toString().left(64), pair.at(1).toString().left(64)});
    }
    QJsonArray opacities;
    for (const QJsonValue &e : matrix.value(QLatin1String("o")).toArray()) {
        if (opacities.size() >= 32)
            break;
        const QJsonArray pair = e.toArray();
        if (pair.size() == 2 && pair.at(0).isString() && isFiniteNumber(pair.at(1)))
            opacities.append(QJsonArray{pair.at(0).toString().left(64),
                                        thousandths(clampTo(pair.at(1).toDouble(), 0, 1))});
    }
    QJsonObject out;
    if (!routes.isEmpty())
        out.insert(QLatin1String("r"), routes);
    if (!opacities.isEmpty())
        out.insert(QLatin1String("o"), opacities);
    return out;
}

QJsonArray sanitizeNodeOutputs(const QJsonArray &outputs)
{
    QJsonArray out;
    for (const QJsonValue &e : outputs) {
        if (out.size() >= 32)
            break;
        const QJsonArray entry = e.toArray();
        if (entry.size() != 3 || !entry.at(0).isString() || !entry.at(1).isString() ||
            !entry.at(2).isDouble())
            continue;
        const QString node = entry.at(0).toString().left(64);
        const QString output = entry.at(1).toString().left(64);
        if (node.isEmpty() || output.isEmpty())
            continue;
        out.append(QJsonArray{node, output, entry.at(2).toDouble() == 1 ? 1 : 0});
    }
    return out;
}

QJsonArray sanitizeUiCommands(const QJsonArray &commands)
{
    QJsonArray out;
    for (const QJsonValue &e : commands) {
        if (out.size() >= 16)
            break;
        const QJsonArray entry = e.toArray();
        if (entry.size() != 3 || !entry.at(0).isString() || !entry.at(1).isDouble() ||
            !isFiniteNumber(entry.at(2)) || !(entry.at(2).toDouble() > 0))
            continue;
        const QString node = entry.at(0).toString().left(64);
        if (node.isEmpty())
            continue;
        out.append(QJsonArray{node, entry.at(1).toDouble() == 1 ? 1 : 0, entry.at(2).toDouble()});
    }
    return out;
}

SyncReceipt receiveSyncDatagram(const QByteArray &datagram, const QHostAddress &sender,
                                const QString &ownId, const QByteArray &key,
                                SyncSequenceGuard &guard, qint64 nowMs)
{
    SyncReceipt r;
    if (datagram.size() < syncDatagramMin || datagram.size() > syncDatagramMax)
        return r;
    const SyncDatagramParts parts = splitSyncDatagram(datagram);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(parts.json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    const QJsonObject message = doc.object();
    const QString id = message.value(QLatin1String("id")).toString();
    if (id.isEmpty() || id == ownId)
        return r;
    const int version = syncInt(message.value(QLatin1String("v")));
    r.senderAddress = plainSenderAddress(sender);
    const QString name = message.value(QLatin1String("name")).toString().left(64);
    const QString who = name.isEmpty() ? QStringLiteral("a machine") : name;
    if (version == 1) {
        if (!message.contains(QLatin1String("k"))) {
            r.kind = SyncReceipt::Problem;
            r.problem = SyncProblem::OlderVersion;
            r.problemText = QStringLiteral("%1 (%2) runs an older ZOMO - update every machine of "
                                           "the show to the same version")
                                .arg(who, r.senderAddress);
        }
        return r;
    }
    if (version == syncFormatVersion && syncInt(message.value(QLatin1String("nokey"))) == 1) {
        r.kind = SyncReceipt::Problem;
        r.problem = SyncProblem::NoCode;
        r.problemText =
            QStringLiteral("%1 (%2) has no pairing code yet - type the code shown on the master")
                .arg(who, r.senderAddress);
        return r;
    }
    if (version != syncFormatVersion || key.isEmpty())
        return r;
    if (!constantTimeEquals(hmacSha256(key, parts.json), parts.signature)) {
        r.kind = SyncReceipt::Problem;
        r.problem = SyncProblem::ForeignCode;
        r.problemText = QStringLiteral("a ZOMO at %1 uses a different pairing code - type the "
                                       "code shown on the master")
                            .arg(r.senderAddress);
        return r;
    }
    const QJsonValue stamp = message.value(QLatin1String("t"));
    const QJsonValue counter = message.value(QLatin1String("c"));
    if (!stamp.isDouble() || !counter.isDouble() ||
        !guard.acceptSequence(id, message.value(QLatin1String("sid")).toString().left(40),
                              counter.toDouble(), stamp.toDouble(), nowMs))
        return r;
    r.kind = message.contains(QLatin1String("k")) ? SyncReceipt::Clock : SyncReceipt::Beacon;
    r.message = message;
    return r;
}

SyncPeer readSyncBeacon(const QJsonObject &b)
{
    const auto num = [&b](const char *key) { return b.value(QLatin1String(key)); };
    SyncPeer p;
    p.id = num("id").toString();
    p.name = num("name").toString().left(64);
    p.role = qBound(0, syncInt(num("role")), 3);
    p.show = num("show").toString().left(128);
    p.hash = syncInt(num("hash"));
    p.fps = syncInt(num("fps"));
    p.showClock = num("ph").toDouble();
    p.cue = syncInt(num("cue"));
    p.position = num("dpos").toDouble();
    p.stateAge = qBound(0, syncInt(num("sage")), 10000);
    const double st = num("st").toDouble();
    p.positionStamp = std::isfinite(st) && st > 0 ? st : 0;
    p.flags = syncInt(num("flags"));
    p.transferPort = syncInt(num("tport"));
    const QJsonArray disp = num("disp").toArray();
    for (qsizetype i = 0; i < disp.size() && i < 8; ++i)
        p.displays.append(disp.at(i));
    const QJsonArray mst = num("mst").toArray();
    if (mst.size() == 7)
        for (const QJsonValue &v : mst)
            p.masters.append(isFiniteNumber(v) ? clampTo(v.toDouble(), 0, 1) : 0.0);
    const QJsonValue spd = num("spd");
    p.speed =
        isFiniteNumber(spd) && spd.toDouble() >= 0 && spd.toDouble() <= 4 ? spd.toDouble() : -1;
    if (num("sys").isObject())
        p.machineStats = sanitizeMachineStats(num("sys").toObject());
    p.uiCommands = sanitizeUiCommands(num("uic").toArray());
    p.nodeOutputs = sanitizeNodeOutputs(num("nout").toArray());
    p.matrix = sanitizeMatrix(num("mx").toObject());
    p.previewPort = qBound(0, syncInt(num("snp")), 65535);
    p.projectId = num("pid").toString().left(64);
    p.airCueId = num("acid").toString().left(64);
    return p;
}
