#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// The two records of the cue list: a cue row and a saved layer. Each is an ordered table of
// fields with a default and a normalising rule; every saved form lists the fields in table
// order, and every text form is compact JSON in that order, so that equal layers always give
// equal text (snapshots are compared as text). Pure code over JSON values; no engine.
class CueSchema
{
public:
    enum class Rule {
        Plain,          // the value unless missing or null
        Falsy,          // an empty value (missing, null, false, 0, NaN, "") gives the default
        StrictTrue,     // true only for the boolean true
        StrictNotFalse, // false only for the boolean false
    };
    struct Field {
        QString name;
        QJsonValue d;
        Rule rule;
    };
    using Fields = QList<Field>;
    // A record in field order.
    using Record = QList<QPair<QString, QJsonValue>>;

    static const Fields &cueFields();
    static const Fields &layerFields();
    // The schema as the list models take it: field -> {d, falsy?, strictTrue?}.
    static QVariantMap schemaMap(const Fields &fields);

    // The saved value of one field; an undefined v means missing.
    static QJsonValue value(const Field &field, const QJsonValue &v);
    static Record saved(const Fields &fields, const QJsonObject &o);
    static QJsonObject object(const Record &record);

    // Compact JSON in the script language's form: record keys in order, numbers in their
    // shortest form, non-finite numbers as null.
    static QString text(const Record &record);
    static QString text(const QJsonValue &value);

    // An editor layer row from a stored layer (anything that is not an object counts as an
    // empty one); a missing or empty name becomes "LAYER " + (j + 1).
    static QJsonObject layerRowObj(const QJsonValue &stored, int j);
    // The canonical text of a list of editor or stored layers.
    static QString layersText(const QJsonArray &layers);
    // The canonical form of a stored snapshot; text that is not a JSON array comes back as is.
    static QString snapNormalized(const QString &snap);

    // A cue row from its stored form at position i; and the stored form of a row.
    static QJsonObject cueRowFromSaved(const QJsonValue &stored, int i);
    static Record cueRowToSaved(const QJsonObject &row);

    // "#g" and digits right before a closing quote: a media reload mark that comparisons ignore.
    static QString stripReloadMarks(const QString &text);
    // A path without its reload mark.
    static QString pathWithoutReload(const QString &path);
};
