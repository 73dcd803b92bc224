#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Reaching the interface's other logic objects and models from native code. The owners are
// documents or native objects that may not exist yet (or never, in a test), so every read,
// write and call goes by name and tolerates a missing object, member or function. Script
// values come back as plain variants (lists, maps, numbers, texts). GUI thread only.
class QmlCall
{
public:
    // A member of obj (declared or dynamic); invalid when obj or the member is missing.
    static QVariant get(const QObject *obj, const char *name);
    static QObject *object(const QObject *obj, const char *name);
    // Writes only a member that exists; true when it was written.
    static bool set(QObject *obj, const char *name, const QVariant &value);
    // Adds one to a revision counter.
    static void bump(QObject *obj, const char *name);
    static bool has(const QObject *obj, const char *name);

    // Calls obj.name(args...). Native and document functions with that many parameters are
    // called through the meta-object with args converted to the parameter types; any other
    // function (one only scripts can call, such as a list model's insert, or a document
    // function given fewer or more arguments) through obj's engine, as a script would.
    // nullopt when nothing was called: no obj, no such function, or a signal of that name.
    // A function that ran but threw answers an invalid value.
    static std::optional<QVariant> call(QObject *obj, const char *name,
                                        const QVariantList &args = {});

    // Rows of a list model: row models, list models and any item model with role names, or
    // any object with count and get(i). An empty row when out of range.
    static QVariantMap row(QObject *model, int i);
    static int rowCount(const QObject *model);
    // Changes through the model's own insert, remove and setProperty; true when called.
    static bool insertRow(QObject *model, int at, const QVariantMap &row);
    static bool removeRow(QObject *model, int i);
    static bool setField(QObject *model, int i, const QString &role, const QVariant &value);

    // Script values, nested ones included, as plain variants.
    static QVariant plain(const QVariant &value);
    static QVariantList list(const QVariant &value);
    // The truth of a value as a script would see it.
    static bool truthy(const QVariant &value);

    // JSON text of one value, compact; and the reverse, which accepts any value at the top (not
    // only objects and arrays). nullopt when the text does not parse.
    static QString json(const QVariant &value);
    static QString json(const QJsonValue &value);
    static std::optional<QJsonValue> parseJson(const QString &text);
};
