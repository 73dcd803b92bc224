#include "qml/logicbridge.h"

#include <QJSEngine>
#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>

#include "core/qmltypes.h"

#include <array>

namespace
{

int methodIndex(const QObject *object, const QByteArray &name, qsizetype argCount)
{
    const QMetaObject *meta = object->metaObject();
    // The most derived class first, so a document's function wins over a base class's.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() == name && m.parameterCount() == argCount &&
            (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot))
            return i;
    }
    return -1;
}

} // namespace

QVariant LogicBridge::plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue js = value.value<QJSValue>();
        if (js.isQObject())
            return QVariant::fromValue(js.toQObject());
        if (js.isUndefined())
            return QVariant();
        return js.toVariant();
    }
    return value;
}

bool LogicBridge::has(const QObject *object, const QString &property)
{
    if (!object)
        return false;
    const QByteArray name = property.toUtf8();
    return object->metaObject()->indexOfProperty(name.constData()) >= 0 ||
           object->dynamicPropertyNames().contains(name);
}

QVariant LogicBridge::get(const QObject *object, const QString &property)
{
    if (!has(object, property))
        return QVariant();
    return plain(object->property(property.toUtf8().constData()));
}

bool LogicBridge::set(QObject *object, const QString &property, const QVariant &value)
{
    if (!has(object, property))
        return false;
    return object->setProperty(property.toUtf8().constData(), value);
}

QObject *LogicBridge::objectAt(const QObject *object, const QString &property)
{
    const QVariant v = get(object, property);
    if (v.metaType().flags() & QMetaType::PointerToQObject)
        return v.value<QObject *>();
    return nullptr;
}

QObject *LogicBridge::service(const QObject *context, const QString &name)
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

LogicBridge::Call LogicBridge::call(QObject *object, const QString &function,
                                    const QVariantList &args)
{
    Call result;
    if (!object || args.size() > 10)
        return result;
    const int index = methodIndex(object, function.toUtf8(), args.size());
    if (index < 0)
        return result;
    result.found = true;
    const QMetaMethod method = object->metaObject()->method(index);

    // Arguments converted to what the function takes; script functions take variants.
    QJSEngine *engine = qjsEngine(object);
    QVariantList converted;
    converted.reserve(args.size());
    std::array<QGenericArgument, 10> generic{};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QMetaType type = method.parameterMetaType(int(i));
        if (type == QMetaType::fromType<QVariant>()) {
            converted.append(args.at(i));
            generic[size_t(i)] = QGenericArgument("QVariant", &converted.last());
            continue;
        }
        QVariant v = args.at(i);
        if (type == QMetaType::fromType<QJSValue>())
            v = QVariant::fromValue(engine ? engine->toScriptValue(v) : QJSValue());
        else if (v.metaType() != type && !v.convert(type))
            v = QVariant(type);
        converted.append(v);
        generic[size_t(i)] = QGenericArgument(type.name(), converted.last().constData());
    }

    QVariant returned;
    QGenericReturnArgument ret;
    const QMetaType returnType = method.returnMetaType();
    if (returnType == QMetaType::fromType<QVariant>()) {
        ret = QGenericReturnArgument("QVariant", &returned);
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
        returned = QVariant(returnType);
        ret = QGenericReturnArgument(returnType.name(), returned.data());
    }

    // A script function that throws reports the error as an engine warning and returns.
    QStringList thrown;
    QMetaObject::Connection listen;
    if (auto *qml = qobject_cast<QQmlEngine *>(engine)) {
        listen = QObject::connect(qml, &QQmlEngine::warnings, qml,
                                  [&thrown](const QList<QQmlError> &warnings) {
                                      for (const QQmlError &w : warnings)
                                          thrown.append(w.description());
                                  });
    }
    const bool invoked = method.invoke(object, Qt::DirectConnection, ret, generic[0], generic[1],
                                       generic[2], generic[3], generic[4], generic[5], generic[6],
                                       generic[7], generic[8], generic[9]);
    if (listen)
        QObject::disconnect(listen);
    if (!invoked)
        result.error = QStringLiteral("%1 could not be called").arg(function);
    else if (!thrown.isEmpty())
        result.error = thrown.first();
    result.value = plain(returned);
    return result;
}
