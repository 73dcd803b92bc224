#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The saved layer record: its fields in their stored order, their defaults and the rule by
// which a value is saved. Snapshots are compared as text, so the order is part of the format.
namespace layerfields
{

enum class SaveRule {
    IfMissing,  // the default only for a missing or null value
    Falsy,      // the default for any empty value (missing, null, false, 0, NaN, "")
    StrictTrue, // true only for the boolean true
};

struct Field {
    QString key;
    QVariant def;
    SaveRule rule;
};

const QList<Field> &fields();
// The clip fields (playback and the visual and audio settings) and their visual part.
const QStringList &clipFields();
const QStringList &clipVisFields();
// Defaults of every field; unknown keys give an invalid value.
QVariant defaultOf(const QString &key);

// True for the values the falsy rule replaces.
bool isEmptyValue(const QVariant &v);
QVariant savedValue(const Field &field, const QVariant &v);

} // namespace layerfields
