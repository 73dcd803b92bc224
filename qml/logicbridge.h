#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Reaches the properties and functions of other logic objects and services by name, as the
// documents do. The interface is built in pieces, so a missing object, property or function is
// an ordinary answer ("not there"), never an error: callers skip what is not built yet.
class LogicBridge
{
public:
    // A value as native code reads it: script values become plain variants (maps, lists).
    static QVariant plain(const QVariant &value);

    static bool has(const QObject *object, const QString &property);
    // The property's plain value; invalid when the object or the property is not there.
    static QVariant get(const QObject *object, const QString &property);
    // Writes the property; false when it is not there or does not take the value.
    static bool set(QObject *object, const QString &property, const QVariant &value);
    // The object a property holds (a logic object, a model, an item); null when none.
    static QObject *objectAt(const QObject *object, const QString &property);

    // A native service or document singleton as the documents of `context` see it: a context
    // property of that name, else a singleton of the interface module. Null without an engine.
    static QObject *service(const QObject *context, const QString &name);

    struct Call {
        bool found = false; // the object has a function of that name taking these arguments
        QVariant value;     // its plain result
        QString error;      // what the function threw, "" when it returned
    };
    // Calls a function (a document's script function or a native invokable) with the
    // arguments, converted to its parameter types.
    static Call call(QObject *object, const QString &function, const QVariantList &args = {});
};
