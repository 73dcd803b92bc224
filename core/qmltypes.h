#pragma once

#include <QMetaObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <cstring>

// Native classes join the ZMApp module from their own source file: the class declares
// QML_ELEMENT (and QML_SINGLETON for services), and its .cpp says ZM_QML_TYPE(Class). The
// module's registration function registers every class that joined, in class-name order,
// the first time the engine imports ZMApp. Nothing lists the classes by hand.

inline constexpr const char *zmQmlUri = "ZMApp";

using ZmQmlTypeRegistrar = void (*)();
bool zmAddQmlType(const char *className, ZmQmlTypeRegistrar registrar);

// The module's registration function; exported, and entered in Qt's table before main.
extern "C" Q_DECL_EXPORT void qml_register_types_ZMApp();

// Class names of the types that joined the module, in registration order.
QList<QByteArray> zmQmlTypeNames();

namespace zm_qml_detail {
bool classInfoIs(const QMetaObject &mo, const char *name, const char *value);

template <typename T> void registerType()
{
    const QMetaObject &mo = T::staticMetaObject;
    if (classInfoIs(mo, "QML.Singleton", "true")) {
        qmlRegisterSingletonType<T>(zmQmlUri, 1, 0, mo.className(),
                                    [](QQmlEngine *, QJSEngine *) -> QObject * { return new T(); });
    } else {
        qmlRegisterType<T>(zmQmlUri, 1, 0, mo.className());
    }
}
} // namespace zm_qml_detail

#define ZM_QML_TYPE(Class)                                                                         \
    [[maybe_unused]] static const bool zmQmlTypeJoined_##Class =                                   \
        zmAddQmlType(#Class, &zm_qml_detail::registerType<Class>)
