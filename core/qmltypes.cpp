#include "core/qmltypes.h"

#include <QtQml/qqmlmoduleregistration.h>

#include <algorithm>
#include <map>

namespace {

std::map<QByteArray, ZmQmlTypeRegistrar> &joinedTypes()
{
    static std::map<QByteArray, ZmQmlTypeRegistrar> types; // ordered by class name
    return types;
}

} // namespace

bool zmAddQmlType(const char *className, ZmQmlTypeRegistrar registrar)
{
    joinedTypes()[QByteArray(className)] = registrar;
    return true;
}

QList<QByteArray> zmQmlTypeNames()
{
    QList<QByteArray> names;
    for (const auto &[name, fn] : joinedTypes())
        names.append(name);
    return names;
}

bool zm_qml_detail::classInfoIs(const QMetaObject &mo, const char *name, const char *value)
{
    const int i = mo.indexOfClassInfo(name);
    return i >= 0 && std::strcmp(mo.classInfo(i).value(), value) == 0;
}

void qml_register_types_ZMApp()
{
    for (const auto &[name, fn] : joinedTypes())
        fn();
    qmlRegisterModule(zmQmlUri, 1, 0);
}

static const QQmlModuleRegistration zmAppModuleRegistration(zmQmlUri, qml_register_types_ZMApp);
