#include "core/qmltypes.h"
#include "lighting/dmxrouter.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace {

bool hasMember(const QMetaObject &mo, const char *name)
{
    if (mo.indexOfProperty(name) >= 0)
        return true;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        if (mo.method(i).name() == name)
            return true;
    }
    return false;
}

// The interface documents reach the router by name: a renamed member would fail silently there.
TEST(LightingSurface, RouterJoinsTheModuleWithItsMembers)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("DmxRouter"));
    const QMetaObject &mo = DmxRouter::staticMetaObject;
    for (const char *member : {"artnetOn", "sacnOn", "status", "inAllowFrom", "inRefused",
                               "inLastRefused", "dmxEvent", "stateChanged", "nodesChanged",
                               "discoverNodes", "discoveredNodes", "forgetNodes", "setInterest",
                               "setMonitor"})
        EXPECT_TRUE(hasMember(mo, member)) << member;
    for (const char *writable : {"artnetOn", "sacnOn", "inAllowFrom"})
        EXPECT_TRUE(mo.property(mo.indexOfProperty(writable)).isWritable()) << writable;
    for (const char *readOnly : {"status", "inRefused", "inLastRefused"})
        EXPECT_FALSE(mo.property(mo.indexOfProperty(readOnly)).isWritable()) << readOnly;
}

}
