#include "qml/qmlcall.h"

#include "services/rowmodel.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>

#include <array>
#include <cmath>

QVariant QmlCall::plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

QVariant QmlCall::get(const QObject *obj, const char *name)
{
    if (!obj)
        return {};
    return plain(obj->property(name));
}

QObject *QmlCall::object(const QObject *obj, const char *name)
{
    const QVariant v = get(obj, name);
    return (v.metaType().flags() & QMetaType::PointerToQObject) ? v.value<QObject *>() : nullptr;
}

bool QmlCall::has(const QObject *obj, const char *name)
{
    return obj && (obj->metaObject()->indexOfProperty(name) >= 0 ||
                   obj->dynamicPropertyNames().contains(QByteArray(name)));
}

bool QmlCall::set(QObject *obj, const char *name, const QVariant &value)
{
    // QObject::setProperty would make a new dynamic member out of a misspelt name.
    if (!has(obj, name))
        return false;
    obj->setProperty(name, value);
    return true;
}

void QmlCall::bump(QObject *obj, const char *name)
{
    if (has(obj, name))
        set(obj, name, get(obj, name).toLongLong() + 1);
}

std::optional<QVariant> QmlCall::call(QObject *obj, const char *name, const QVariantList &args)
{
    if (!obj || args.size() > 10)
        return std::nullopt;
    const QMetaObject *mo = obj->metaObject();
    // From the most derived class down, so a document's function wins over a base's.
    for (int m = mo->methodCount() - 1; m >= 0; --m) {
        const QMetaMethod method = mo->method(m);
        if (method.methodType() == QMetaMethod::Signal ||
            method.methodType() == QMetaMethod::Constructor || method.name() != name ||
            method.parameterCount() != args.size())
            continue;

        std::array<QVariant, 10> values;
        std::array<QGenericArgument, 10> generic;
        for (qsizetype a = 0; a < args.size(); ++a) {
            const QMetaType type = method.parameterMetaType(int(a));
            if (type == QMetaType::fromType<QVariant>()) {
                values[a] = args[a];
                generic[a] = QGenericArgument("QVariant", &values[a]);
                continue;
            }
            values[a] = plain(args[a]);
            if (values[a].metaType() != type && !values[a].convert(type))
                values[a] = QVariant(type);
            generic[a] = QGenericArgument(type.name(), values[a].constData());
        }

        const QMetaType returnType = method.returnMetaType();
        QVariant result;
        QGenericReturnArgument ret;
        if (returnType == QMetaType::fromType<QVariant>()) {
            ret = QGenericReturnArgument("QVariant", &result);
        } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
            result = QVariant(returnType);
            ret = QGenericReturnArgument(returnType.name(), result.data());
        }
        if (!method.invoke(obj, Qt::DirectConnection, ret, generic[0], generic[1], generic[2],
                           generic[3], generic[4], generic[5], generic[6], generic[7], generic[8],
                           generic[9]))
            return std::nullopt;
        return plain(result);
    }
    return std::nullopt;
}

int QmlCall::rowCount(const QObject *model)
{
    return model ? get(model, "count").toInt() : 0;
}

QVariantMap QmlCall::row(QObject *model, int i)
{
    if (!model || i < 0)
        return {};
    if (auto *rows = qobject_cast<RowModel *>(model))
        return i < rows->count() ? rows->rows().at(i) : QVariantMap();
    if (i >= rowCount(model))
        return {};
    const auto r = call(model, "get", {i});
    if (!r)
        return {};
    // A ListModel hands out an object per row whose members are the roles.
    if (r->metaType().flags() & QMetaType::PointerToQObject) {
        QVariantMap map;
        if (const QObject *item = r->value<QObject *>()) {
            const QMetaObject *mo = item->metaObject();
            for (int p = QObject::staticMetaObject.propertyCount(); p < mo->propertyCount(); ++p)
                map.insert(QString::fromLatin1(mo->property(p).name()),
                           get(item, mo->property(p).name()));
        }
        return map;
    }
    return r->toMap();
}

QVariantList QmlCall::list(const QVariant &value)
{
    const QVariant v = plain(value);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    if (v.canConvert<QVariantList>() && v.typeId() != QMetaType::QString &&
        v.typeId() != QMetaType::QVariantMap)
        return v.value<QVariantList>();
    return {};
}

bool QmlCall::truthy(const QVariant &value)
{
    const QVariant v = plain(value);
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return !v.toString().isEmpty();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        return d != 0 && !std::isnan(d);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong() != 0;
    default:
        return true;
    }
}

QString QmlCall::json(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects: write the value inside an array and cut
    // the brackets off.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString QmlCall::json(const QVariant &value)
{
    return json(QJsonValue::fromVariant(plain(value)));
}

std::optional<QJsonValue> QmlCall::parseJson(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    // "1,2" would read as two values: that is not one JSON text.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}
