#include "core/qmltypes.h"
#include "lighting/pixelout.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace
{

int methodIndex(const QMetaObject &mo, const char *name)
{
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        if (mo.method(i).name() == name)
            return i;
    }
    return -1;
}

} // namespace

// The pixel map page reaches the pixel output by name: a renamed member would fail silently there.
TEST(PixelOutSurface, JoinsTheModuleWithItsMembers)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("PixelOut"));
    const QMetaObject &mo = PixelOut::staticMetaObject;
    EXPECT_STREQ(mo.classInfo(mo.indexOfClassInfo("QML.Singleton")).value(), "true");
    for (const char *writable : {"sending", "target", "sync", "outputDelayMs", "protocol",
                                 "sacnPriority", "sacnSyncUniverse", "outInterface"}) {
        const int at = mo.indexOfProperty(writable);
        ASSERT_GE(at, 0) << writable;
        EXPECT_TRUE(mo.property(at).isWritable()) << writable;
        EXPECT_TRUE(mo.property(at).hasNotifySignal()) << writable;
    }
    for (const char *readOnly : {"syncsSent", "sacnSyncGroup", "sacnUniverseMax", "interfaceProblem",
                                 "netInterfaces", "status", "packetsSent", "framesDropped",
                                 "transmittingOut", "soleWall"}) {
        const int at = mo.indexOfProperty(readOnly);
        ASSERT_GE(at, 0) << readOnly;
        EXPECT_FALSE(mo.property(at).isWritable()) << readOnly;
    }
    EXPECT_TRUE(mo.property(mo.indexOfProperty("sacnUniverseMax")).isConstant());
    for (const char *method : {"routeFor", "setPatchJson", "setOut", "stopFrom", "stateChanged"})
        EXPECT_GE(methodIndex(mo, method), 0) << method;
}
