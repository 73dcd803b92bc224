#include "qml/qmlcall.h"

#include "core/qmltypes.h"
#include "engine/rowsource.h"
#include "qml/jsconvert.h"

#include <QAbstractItemModel>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QScopeGuard>

#include <array>

namespace
{

constexpr int maxArgs = 10;

QJSValue toScript(QJSEngine *engine, const QVariant &value)
{
    if (!value.isValid())
        return QJSValue(QJSValue::UndefinedValue);
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>();
    if (engine)
        return engine->toScriptValue(value);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJSValue(value.toBool());
    case QMetaType::Int:
        return QJSValue(value.toInt());
    case QMetaType::QString:
        return QJSValue(value.toString());
    case QMetaType::Nullptr:
        return QJSValue(QJSValue::NullValue);
    default:
        return QJSValue(value.toDouble());
    }
}

// Only scripts can call a function that takes the script call frame itself (a list model's
// insert and remove).
bool scriptOnly(const QMetaMethod &method)
{
    for (int i = 0; i < method.parameterCount(); ++i) {
        if (method.parameterTypeName(i).contains("QQmlV4Function"))
            return true;
    }
    return false;
}

QmlCall::Outcome callNative(QObject *obj, const QMetaMethod &method, const QVariantList &args)
{
    std::array<QVariant, maxArgs> values;
    std::array<QJSValue, maxArgs> scripted;
    std::array<QGenericArgument, maxArgs> generic;
    for (qsizetype a = 0; a < args.size(); ++a) {
        const QMetaType type = method.parameterMetaType(int(a));
        if (type == QMetaType::fromType<QVariant>()) {
            values[a] = args[a];
            generic[a] = QGenericArgument("QVariant", &values[a]);
        } else if (type == QMetaType::fromType<QJSValue>()) {
            scripted[a] = toScript(qjsEngine(obj), args[a]);
            generic[a] = QGenericArgument("QJSValue", &scripted[a]);
        } else {
            // A script value (a number arriving as a double, a list as a script array) is
            // made plain first so that it converts to the parameter's type.
            values[a] = QmlCall::plain(args[a]);
            if (values[a].metaType() != type && !values[a].convert(type))
                values[a] = QVariant(type);
            generic[a] = QGenericArgument(type.name(), values[a].constData());
        }
    }

    const QMetaType returnType = method.returnMetaType();
    QVariant result;
    QJSValue scriptResult;
    QGenericReturnArgument ret;
    if (returnType == QMetaType::fromType<QVariant>()) {
        ret = QGenericReturnArgument("QVariant", &result);
    } else if (returnType == QMetaType::fromType<QJSValue>()) {
        ret = QGenericReturnArgument("QJSValue", &scriptResult);
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
        result = QVariant(returnType);
        ret = QGenericReturnArgument(returnType.name(), result.data());
    }
    // A document function that throws reports it as an engine warning and returns nothing.
    QStringList thrown;
    QMetaObject::Connection listening;
    if (auto *engine = qobject_cast<QQmlEngine *>(qjsEngine(obj))) {
        listening = QObject::connect(engine, &QQmlEngine::warnings, engine,
                                     [&thrown](const QList<QQmlError> &warnings) {
                                         for (const QQmlError &w : warnings)
                                             thrown.append(w.description());
                                     });
    }
    // A native function may throw past us: the listener must not outlive thrown.
    const auto stopListening = qScopeGuard([&listening] { QObject::disconnect(listening); });

    QmlCall::Outcome outcome;
    outcome.found = true;
    if (!method.invoke(obj, Qt::DirectConnection, ret, generic[0], generic[1], generic[2],
                       generic[3], generic[4], generic[5], generic[6], generic[7], generic[8],
                       generic[9])) {
        outcome.error = QStringLiteral("%1 could not be called").arg(QString::fromLatin1(method.name()));
        return outcome;
    }
    outcome.ran = true;
    if (!thrown.isEmpty()) {
        outcome.error = thrown.first();
        return outcome;
    }
    outcome.value = QmlCall::plain(returnType == QMetaType::fromType<QJSValue>()
                                       ? scriptResult.toVariant()
                                       : result);
    return outcome;
}

QmlCall::Outcome callScript(QObject *obj, const char *name, const QVariantList &args)
{
    QmlCall::Outcome outcome;
    QJSEngine *engine = qjsEngine(obj);
    if (!engine)
        return outcome;
    // Wrapping must not hand a parentless owner to the script collector.
    if (!obj->parent())
        QJSEngine::setObjectOwnership(obj, QJSEngine::objectOwnership(obj));
    QJSValue self = engine->newQObject(obj);
    QJSValue function = self.property(QString::fromUtf8(name));
    if (!function.isCallable())
        return outcome;
    QJSValueList scriptArgs;
    for (const QVariant &arg : args)
        scriptArgs << toScript(engine, arg);
    const QJSValue result = function.callWithInstance(self, scriptArgs);
    outcome.found = true;
    outcome.ran = true;
    if (result.isError()) {
        outcome.error = result.toString();
        qWarning("%s() failed: %s", name, qPrintable(outcome.error));
        return outcome;
    }
    outcome.value = QmlCall::plain(result.toVariant());
    return outcome;
}

// Reading rows changes nothing, but the interface cast takes a mutable object.
const RowSource *rowSource(const QObject *model)
{
    return qobject_cast<RowSource *>(const_cast<QObject *>(model));
}

} // namespace

QVariant QmlCall::plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return plain(value.value<QJSValue>().toVariant());
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList items = value.toList();
        for (QVariant &item : items)
            item = plain(item);
        return items;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap fields = value.toMap();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            it.value() = plain(it.value());
        return fields;
    }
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
    // A declared member may refuse the value (read-only, or of a type it does not convert to);
    // a dynamic one always takes it, though setProperty answers false for those.
    const bool declared = obj->metaObject()->indexOfProperty(name) >= 0;
    return obj->setProperty(name, value) || !declared;
}

void QmlCall::bump(QObject *obj, const char *name)
{
    if (has(obj, name))
        set(obj, name, get(obj, name).toLongLong() + 1);
}

QObject *QmlCall::service(const QObject *context, const QString &name)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        return nullptr;
    if (QQmlContext *own = qmlContext(context)) {
        const QVariant property = own->contextProperty(name);
        if (property.metaType().flags() & QMetaType::PointerToQObject)
            return property.value<QObject *>();
    }
    const int typeId = qmlTypeId(zmQmlUri, 1, 0, name.toUtf8().constData());
    if (typeId < 0)
        return nullptr;
    return engine->singletonInstance<QObject *>(typeId);
}

std::optional<QVariant> QmlCall::call(QObject *obj, const char *name, const QVariantList &args)
{
    Outcome outcome = invoke(obj, name, args);
    if (!outcome.ran)
        return std::nullopt;
    return std::move(outcome.value);
}

QmlCall::Outcome QmlCall::invoke(QObject *obj, const char *name, const QVariantList &args)
{
    if (!obj || !name || args.size() > maxArgs)
        return {};
    const QMetaObject *mo = obj->metaObject();
    // From the most derived class down, so a document's function wins over a base's.
    for (int m = mo->methodCount() - 1; m >= 0; --m) {
        const QMetaMethod method = mo->method(m);
        if (method.name() != name || method.methodType() == QMetaMethod::Constructor)
            continue;
        // Calling a signal by name would announce something that did not happen.
        if (method.methodType() == QMetaMethod::Signal)
            return {};
        if (method.parameterCount() != args.size())
            continue;
        if (scriptOnly(method))
            break;
        return callNative(obj, method, args);
    }
    return callScript(obj, name, args);
}

int QmlCall::rowCount(const QObject *model)
{
    if (!model)
        return 0;
    if (const auto *source = rowSource(model))
        return int(source->rows().size());
    const QVariant counted = model->property("count");
    if (counted.isValid())
        return plain(counted).toInt();
    if (const auto *items = qobject_cast<const QAbstractItemModel *>(model))
        return items->rowCount();
    return 0;
}

QVariantMap QmlCall::row(QObject *model, int i)
{
    if (!model || i < 0 || i >= rowCount(model))
        return {};
    if (const auto *source = rowSource(model))
        return source->rows().at(i);
    if (const auto *items = qobject_cast<const QAbstractItemModel *>(model)) {
        QVariantMap fields;
        const QModelIndex index = items->index(i, 0);
        const QHash<int, QByteArray> roles = items->roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            fields.insert(QString::fromUtf8(it.value()), plain(items->data(index, it.key())));
        return fields;
    }
    const auto r = call(model, "get", {i});
    if (!r)
        return {};
    // A script model may hand out an object per row whose members are the fields.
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

bool QmlCall::insertRow(QObject *model, int at, const QVariantMap &row)
{
    return call(model, "insert", {at, row}).has_value();
}

bool QmlCall::removeRow(QObject *model, int i)
{
    return call(model, "remove", {i}).has_value();
}

bool QmlCall::setField(QObject *model, int i, const QString &role, const QVariant &value)
{
    return call(model, "setProperty", {i, role, value}).has_value();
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

bool QmlCall::isNone(const QVariant &value)
{
    return JsConvert::isNone(plain(value));
}

bool QmlCall::truthy(const QVariant &value)
{
    return JsConvert::truthy(plain(value));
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
