#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Reaching the interface's other logic objects from native code. The owners are documents or
// native objects that may not exist yet (or never, in a test), so every read, write and call
// goes by name and tolerates a missing object, member or function.
class QmlCall
{
public:
    // A member of obj (declared or dynamic); invalid when obj or the member is missing.
    // Script values arrive as plain variants (lists, maps, numbers, text).
    static QVariant get(const QObject *obj, const char *name);
    static QObject *object(const QObject *obj, const char *name);
    // Writes only a member that exists; true when it was written.
    static bool set(QObject *obj, const char *name, const QVariant &value);
    // Adds one to a revision counter.
    static void bump(QObject *obj, const char *name);
    static bool has(const QObject *obj, const char *name);

    // Calls a function of obj by name with args converted to its parameter types; nullopt when
    // obj has no function of that name taking that many arguments.
    static std::optional<QVariant> call(QObject *obj, const char *name,
                                        const QVariantList &args = {});

    // Row i of a list model (a RowModel or any model with count and get(i)); empty when out of
    // range.
    static QVariantMap row(QObject *model, int i);
    static int rowCount(const QObject *model);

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
