#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The interface's way to the live video inputs: the input list, the per-input DeckLink modes,
// the pinned inputs, colour correction and full-quality previews, the live sources' states, and
// DeckLink card status, probes and profiles. It keeps no state of its own: everything is
// process-wide, so the live sources and the self-tests reach the same state without the object.
class CaptureDevices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CaptureDevices(QObject *parent = nullptr);

    Q_INVOKABLE QVariantList list();
    Q_INVOKABLE void setDeckDeint(int index, int mode);
    Q_INVOKABLE int deckDeint(int index);
    Q_INVOKABLE void setDeckScale(int index, int mode);
    Q_INVOKABLE int deckScale(int index);
    Q_INVOKABLE bool deckInterlaced(int index);
    Q_INVOKABLE QVariantMap deckStatusAll();
    Q_INVOKABLE void deckDetect(int index);
    Q_INVOKABLE QVariantList deckProfiles();
    Q_INVOKABLE void deckSetProfile(int deviceIndex, const QString &fourcc);
    Q_INVOKABLE QVariantMap deckProfileJob();
    Q_INVOKABLE void setPinnedInputs(const QStringList &srcs);
    Q_INVOKABLE void setInputCc(const QVariantMap &byInput);
    Q_INVOKABLE void setInputPreviewFull(const QStringList &srcs);
    Q_INVOKABLE int inputCcCount();
    Q_INVOKABLE QVariantMap liveSourceStates();

    // The colour-correction text handed to the live inputs: compact JSON in key order, values
    // that are not numbers become 0.
    static QString inputCcText(const QVariantMap &byInput);
};
