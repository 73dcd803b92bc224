#pragma once

#include "qml/cueschema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The display and slice records of the output map: their fields in saved order with defaults
// and normalising rules, their saved forms (older forms repaired on reading), slice identity,
// screen group cleaning and the small questions asked about displays (which open after a load,
// duplicate names, dark node outputs, clean refresh rates). Pure code over JSON values.
class OutputRecords
{
public:
    using Field = CueSchema::Field;
    using Fields = CueSchema::Fields;
    using Record = CueSchema::Record;
    using IdMaker = std::function<QString()>;

    static const Fields &displayFields();
    static const Fields &sliceFields();
    // Interface-only fields with their defaults, in order; never saved.
    static const Record &displayTransient();
    static const Record &sliceTransient();
    // The route transform of a slice: the fields that follow a routed source.
    static const QStringList &routeTxFields();

    // The normalised value of v under a schema entry {d, strictTrue?, strictNotFalse?, falsy?};
    // an undefined v means missing.
    static QJsonValue schemaVal(const QJsonObject &spec, const QJsonValue &v);

    static Record dispToSaved(const QJsonObject &d);
    // A display row: saved fields normalised, then the transient fields; the crew screen's
    // older "notes" names are read as "action".
    static Record dispFromSaved(const QJsonObject &pd);
    // live: field -> {s: value before a controller moved it, v: the controller's value}. A
    // field still holding the controller's value is saved with the value from before.
    static Record sliceToSaved(const QJsonObject &s, const QJsonObject &live = {});
    static Record sliceFromSaved(const QJsonObject &ps, const IdMaker &newId);
    // Gives a fresh id to every row whose "sid" is empty or was seen earlier; the indexes of
    // the rows that changed.
    static QList<int> sliceIdsUnique(QList<QJsonObject> &rows, const IdMaker &newId);

    // prefix + time in milliseconds in base 36 + a whole number below 1,000,000 in base 36.
    static QString newId(QChar prefix, qint64 ms, quint32 random);

    static QJsonArray screenGroupsFromSaved(const QJsonValue &arr);
    // {name, lost, of} for every group with members that name no existing slice.
    static QJsonArray screenGroupMissing(const QJsonArray &groups, const QSet<QString> &sliceIds);
    // Names seen more than once, each once, in the order of their second appearance.
    static QStringList dupNames(const QStringList &names);
    static QStringList nodeOutWarnings(const QJsonArray &displays, const QJsonArray &peers);

    static bool hzIsCleanMultiple(double hz, double fps);
    static bool autoOpenable(int mon, const QString &dev, int nscr);
    static bool loadOpenFor(int mon, const QString &dev, int nscr, const QString &nodeOwner,
                            bool isMaster);
    // The file name of a local path with a final ".zomomap" (any letter case) removed.
    static QString mapBaseName(const QString &path);

    static QJsonObject object(const Record &record) { return CueSchema::object(record); }
    static QString text(const Record &record) { return CueSchema::text(record); }
};
