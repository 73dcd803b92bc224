#include "qml/ownercall.h"

#include "engine/rowsource.h"

#include <QAbstractItemModel>
#include <QJSEngine>
#include <QJSValue>
#include <QMetaMethod>
#include <QQmlEngine>

#include <array>
#include <vector>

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

QVariant callNative(QObject *owner, const QMetaMethod &method, const QVariantList &args)
{
    QJSEngine *engine = qjsEngine(owner);
    std::vector<QVariant> converted(args.begin(), args.end());
    std::vector<QJSValue> scripted(args.size());
    std::array<QGenericArgument, maxArgs> generic{};
    for (int i = 0; i < int(args.size()); ++i) {
        const QMetaType type = method.parameterMetaType(i);
        if (type == QMetaType::fromType<QVariant>()) {
            generic[i] = QGenericArgument("QVariant", &converted[i]);
        } else if (type == QMetaType::fromType<QJSValue>()) {
            scripted[i] = toScript(engine, args[i]);
            generic[i] = QGenericArgument("QJSValue", &scripted[i]);
        } else {
            if (!converted[i].convert(type))
                converted[i] = QVariant(type);
            generic[i] = QGenericArgument(type.name(), converted[i].constData());
        }
    }

    const QMetaType returnType = method.returnMetaType();
    QVariant result;
    QJSValue scriptResult;
    QGenericReturnArgument returned;
    if (returnType == QMetaType::fromType<QVariant>()) {
        returned = QGenericReturnArgument("QVariant", &result);
    } else if (returnType == QMetaType::fromType<QJSValue>()) {
        returned = QGenericReturnArgument("QJSValue", &scriptResult);
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
        result = QVariant(returnType);
        returned = QGenericReturnArgument(returnType.name(), result.data());
    }
    method.invoke(owner, Qt::DirectConnection, returned, generic[0], generic[1], generic[2],
                  generic[3], generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]);
    if (returnType == QMetaType::fromType<QJSValue>())
        return OwnerCall::plain(scriptResult.toVariant());
    return OwnerCall::plain(result);
}

QVariant callScript(QObject *owner, const QString &fn, const QVariantList &args, bool *called)
{
    QJSEngine *engine = qjsEngine(owner);
    if (!engine)
        return {};
    // Wrapping must not hand a parentless owner to the script collector.
    if (!owner->parent())
        QJSEngine::setObjectOwnership(owner, QJSEngine::objectOwnership(owner));
    QJSValue self = engine->newQObject(owner);
    QJSValue function = self.property(fn);
    if (!function.isCallable())
        return {};
    QJSValueList scriptArgs;
    for (const QVariant &arg : args)
        scriptArgs << toScript(engine, arg);
    if (called)
        *called = true;
    const QJSValue result = function.callWithInstance(self, scriptArgs);
    if (result.isError()) {
        qWarning("[clipboard] %s failed: %s", qPrintable(fn), qPrintable(result.toString()));
        return {};
    }
    return OwnerCall::plain(result.toVariant());
}

} // namespace

QVariant OwnerCall::call(QObject *owner, const QString &fn, const QVariantList &args, bool *called)
{
    if (called)
        *called = false;
    if (!owner || args.size() > maxArgs)
        return {};
    const QMetaObject *meta = owner->metaObject();
    const QByteArray name = fn.toUtf8();
    for (int m = meta->methodCount() - 1; m >= 0; --m) {
        const QMetaMethod method = meta->method(m);
        if (method.name() != name || method.parameterCount() != args.size() ||
            method.methodType() == QMetaMethod::Constructor)
            continue;
        if (scriptOnly(method))
            break;
        if (called)
            *called = true;
        return callNative(owner, method, args);
    }
    return callScript(owner, fn, args, called);
}

QVariant OwnerCall::prop(QObject *owner, const char *name)
{
    return owner ? plain(owner->property(name)) : QVariant();
}

QObject *OwnerCall::child(QObject *owner, const char *name)
{
    return prop(owner, name).value<QObject *>();
}

int OwnerCall::count(QObject *model)
{
    if (!model)
        return 0;
    if (auto *source = qobject_cast<RowSource *>(model))
        return int(source->rows().size());
    const QVariant counted = model->property("count");
    if (counted.isValid())
        return counted.toInt();
    if (auto *items = qobject_cast<QAbstractItemModel *>(model))
        return items->rowCount();
    return 0;
}

QVariantMap OwnerCall::row(QObject *model, int i)
{
    if (!model || i < 0 || i >= count(model))
        return {};
    if (auto *source = qobject_cast<RowSource *>(model))
        return source->rows().at(i);
    if (auto *items = qobject_cast<QAbstractItemModel *>(model)) {
        QVariantMap fields;
        const QModelIndex index = items->index(i, 0);
        const QHash<int, QByteArray> roles = items->roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            fields.insert(QString::fromUtf8(it.value()), plain(items->data(index, it.key())));
        return fields;
    }
    return call(model, QStringLiteral("get"), {i}).toMap();
}

bool OwnerCall::insertRow(QObject *model, int at, const QVariantMap &row)
{
    bool called = false;
    call(model, QStringLiteral("insert"), {at, row}, &called);
    return called;
}

bool OwnerCall::removeRow(QObject *model, int i)
{
    bool called = false;
    call(model, QStringLiteral("remove"), {i}, &called);
    return called;
}

bool OwnerCall::setField(QObject *model, int i, const QString &role, const QVariant &value)
{
    bool called = false;
    call(model, QStringLiteral("setProperty"), {i, role, value}, &called);
    return called;
}

QVariant OwnerCall::plain(const QVariant &value)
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
