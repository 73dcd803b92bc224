#include "net/nodesnapdatagram.h"

#include "net/pairingcode.h"
#include "net/syncdatagrams.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

QByteArray nodeSnapBase64(const QString &dataUri)
{
    const qsizetype comma = dataUri.indexOf(QLatin1Char(','));
    return (comma < 0 ? dataUri : dataUri.mid(comma + 1)).toLatin1();
}

NodeSnapReceipt readNodeSnapDatagram(const QByteArray &datagram, const QString &ownId,
                                     const QByteArray &key, NodeSnapReplayTable &replay)
{
    if (datagram.size() < syncDatagramMin)
        return {};
    const SyncDatagramParts parts = splitSyncDatagram(datagram);
    if (!parts.signedForm)
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(parts.json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject m = doc.object();
    const QString id = m.value(QLatin1String("id")).toString();
    if (id.isEmpty() || id == ownId)
        return {};
    if (syncInt(m.value(QLatin1String("v"))) != syncFormatVersion ||
        m.value(QLatin1String("k")).toString() != QLatin1String("sn"))
        return {};
    if (key.isEmpty() || !constantTimeEquals(hmacSha256(key, parts.json), parts.signature))
        return {};
    const QString runId = m.value(QLatin1String("sid")).toString().left(40);
    const QJsonValue c = m.value(QLatin1String("c"));
    if (runId.isEmpty() || !c.isDouble() || !std::isfinite(c.toDouble()))
        return {};
    const double counter = c.toDouble();
    const auto known = replay.constFind(id);
    if (known != replay.constEnd() && known->first == runId && known->second >= counter)
        return {};
    if (known == replay.constEnd() && replay.size() >= nodeSnapReplayIds)
        replay.clear();
    replay.insert(id, {runId, counter});
    const int output = syncInt(m.value(QLatin1String("o")), -1);
    if (output < 0 || output >= nodeSnapOutputs)
        return {};
    const QByteArray jpeg =
        QByteArray::fromBase64(m.value(QLatin1String("img")).toString().toLatin1());
    if (jpeg.isEmpty() || jpeg.size() > nodeSnapMaxBytes)
        return {};
    // The header's size is checked before decoding, so a small file cannot claim a huge picture.
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const auto fits = [](QSize s) {
        return s.width() >= 1 && s.width() <= nodeSnapMaxWidth && s.height() >= 1 &&
               s.height() <= nodeSnapMaxHeight;
    };
    if (!fits(reader.size()))
        return {};
    const QImage image = reader.read();
    if (image.isNull() || !fits(image.size()))
        return {};
    return {output, image};
}
