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
    // Writes only a member that exists; true when it took the value.
    static bool set(QObject *obj, const char *name, const QVariant &value);
    // Adds one to a revision counter.
    static void bump(QObject *obj, const char *name);
    static bool has(const QObject *obj, const char *name);

    // A native service or document singleton as the documents of context see it: a context
    // property of that name, else a singleton of the interface module. Null without an engine.
    static QObject *service(const QObject *context, const QString &name);

    // What calling a function by name came to.
    struct Outcome {
        bool found = false; // obj has a function of that name that could be called
        bool ran = false;   // it ran (and may have thrown)
        QVariant value;     // its plain result; invalid when it threw or answers nothing
        QString error;      // what it threw, or why it could not run; "" when it returned
    };
    // Calls obj.name(args...). Native and document functions with that many parameters are
    // called through the meta-object with args converted to the parameter types; any other
    // function (one only scripts can call, such as a list model's insert, or a document
    // function given fewer or more arguments) through obj's engine, as a script would.
    // Nothing is found without obj, without such a function, or for a signal of that name.
    static Outcome invoke(QObject *obj, const char *name, const QVariantList &args = {});
    // The same, answering only the result: nullopt when nothing ran; a function that ran but
    // threw answers an invalid value.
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
    // The script value rules of JsConvert, for script values too.
    static bool isNone(const QVariant &value);
    static bool truthy(const QVariant &value);

    // JSON text of one value, compact; and the reverse, which accepts any value at the top (not
    // only objects and arrays). nullopt when the text does not parse.
    static QString json(const QVariant &value);
    static QString json(const QJsonValue &value);
    static std::optional<QJsonValue> parseJson(const QString &text);
};
