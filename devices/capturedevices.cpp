#include "devices/capturedevices.h"

#include "devices/capturedevicelist.h"
#include "devices/decklinkcards.h"
#include "devices/livesourcestates.h"
#include "media/decklinktables.h"
#include "media/liveinputs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ZM_QML_TYPE(CaptureDevices);

CaptureDevices::CaptureDevices(QObject *parent)
    : QObject(parent)
{
}

QVariantList CaptureDevices::list()
{
    return listCaptureInputs();
}

void CaptureDevices::setDeckDeint(int index, int mode)
{
    DeckLinkTables::setDeinterlace(index, mode);
}

int CaptureDevices::deckDeint(int index)
{
    return DeckLinkTables::deinterlace(index);
}

void CaptureDevices::setDeckScale(int index, int mode)
{
    DeckLinkTables::setScale(index, mode);
}

int CaptureDevices::deckScale(int index)
{
    return DeckLinkTables::scale(index);
}

bool CaptureDevices::deckInterlaced(int index)
{
    return DeckLinkTables::interlaced(index);
}

QVariantMap CaptureDevices::deckStatusAll()
{
    return ::deckStatusAll();
}

void CaptureDevices::deckDetect(int index)
{
    ::deckDetect(index);
}

QVariantList CaptureDevices::deckProfiles()
{
    return listDeckLinkProfiles();
}

void CaptureDevices::deckSetProfile(int deviceIndex, const QString &fourcc)
{
    startDeckProfileJob(deviceIndex, fourcc);
}

QVariantMap CaptureDevices::deckProfileJob()
{
    return ::deckProfileJob();
}

void CaptureDevices::setPinnedInputs(const QStringList &srcs)
{
    QStringList urls;
    for (const QString &s : srcs)
        if (!s.isEmpty())
            urls.append(s);
    applyPinnedInputs(urls);
}

QString CaptureDevices::inputCcText(const QVariantMap &byInput)
{
    QJsonObject all;
    for (auto it = byInput.constBegin(); it != byInput.constEnd(); ++it) {
        QJsonObject values;
        const QVariantMap inner = it.value().toMap();
        for (auto v = inner.constBegin(); v != inner.constEnd(); ++v) {
            const int type = v.value().typeId();
            const bool number = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
                                type == QMetaType::UInt || type == QMetaType::LongLong ||
                                type == QMetaType::ULongLong;
            values.insert(v.key(), number ? v.value().toDouble() : 0.0);
        }
        all.insert(it.key(), values);
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

void CaptureDevices::setInputCc(const QVariantMap &byInput)
{
    setInputCcTable(inputCcText(byInput));
}

void CaptureDevices::setInputPreviewFull(const QStringList &srcs)
{
    QJsonArray array;
    for (const QString &s : srcs)
        array.append(s);
    setFullQualityPreviews(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

int CaptureDevices::inputCcCount()
{
    return correctedInputCount();
}

QVariantMap CaptureDevices::liveSourceStates()
{
    return decodeLiveSourceStates(poolLiveStates());
}
