#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Calls from native logic into the interface's other logic objects and models, most of which
// are documents. Every owner may be missing (not built, not handed over, or a model of another
// kind), so each call is guarded: a missing owner or function answers an invalid variant and
// does nothing. Script values come back as plain variants (maps, lists, numbers, texts).
// GUI thread only.
class OwnerCall
{
public:
    // Calls owner.fn(args...). Native and document functions are called through the meta-object;
    // functions that only scripts can call (a list model's insert) through the owner's engine.
    static QVariant call(QObject *owner, const QString &fn, const QVariantList &args = {},
                         bool *called = nullptr);

    // A property of the owner as a plain variant; invalid without an owner.
    static QVariant prop(QObject *owner, const char *name);
    static QObject *child(QObject *owner, const char *name);

    // Rows of a list model: row models, list models and any item model with role names.
    static int count(QObject *model);
    static QVariantMap row(QObject *model, int i);
    static bool insertRow(QObject *model, int at, const QVariantMap &row);
    static bool removeRow(QObject *model, int i);
    static bool setField(QObject *model, int i, const QString &role, const QVariant &value);

    // Script values, nested ones included, as plain variants.
    static QVariant plain(const QVariant &value);
};
