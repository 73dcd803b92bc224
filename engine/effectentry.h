#pragma once

#include "engine/effectparam.h"

#include <QList>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>

// The shared parameter map of an effect entry: copies of a chain (a clip inheriting its
// layer's chain) share it until one of them writes.
class EffectParamMap : public QSharedData
{
public:
    QMap<QString, EffectParam> params;
};

// One effect of a layer's chain.
struct EffectEntry {
    QString type; // "isf:" + shader name for ISF effects
    bool on = true;
    QSharedDataPointer<EffectParamMap> paramData{new EffectParamMap};

    const QMap<QString, EffectParam> &params() const { return paramData->params; }
    QMap<QString, EffectParam> &params() { return paramData->params; }
    // The parameter or null.
    const EffectParam *param(const QString &name) const;

    // Parses the text of an effect chain (a JSON array of {type, on, params}); anything else
    // gives an empty list. Only a JSON false switches an effect off.
    static QList<EffectEntry> parseList(const QString &text);
};

inline QList<EffectEntry> parseEffectEntries(const QString &text)
{
    return EffectEntry::parseList(text);
}
