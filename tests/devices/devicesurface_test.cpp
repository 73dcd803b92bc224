#include "core/qmltypes.h"
#include "devices/ajaout.h"
#include "devices/capturedevices.h"
#include "devices/decklinkout.h"
#include "devices/ndidevices.h"
#include "devices/ndiout.h"
#include "devices/spoutdevices.h"
#include "devices/spoutout.h"

#include <QMetaObject>
#include <gtest/gtest.h>

namespace {

bool hasMethod(const QMetaObject &mo, const char *name)
{
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).name() == name)
            return true;
    return false;
}

// The documents reach these services by name: a renamed method would fail silently there.
TEST(DeviceSurface, ServicesJoinTheModuleAsSingletonsWithTheirMethods)
{
    const QList<QByteArray> names = zmQmlTypeNames();
    for (const char *type : {"CaptureDevices", "NdiDevices", "SpoutDevices"})
        EXPECT_TRUE(names.contains(type)) << type;
    const QMetaObject &capture = CaptureDevices::staticMetaObject;
    for (const char *method : {"list", "setDeckDeint", "deckDeint", "setDeckScale", "deckScale", "deckInterlaced",
                               "deckStatusAll", "deckDetect", "deckProfiles", "deckSetProfile", "deckProfileJob",
                               "setPinnedInputs", "setInputCc", "setInputPreviewFull", "inputCcCount",
                               "liveSourceStates"})
        EXPECT_TRUE(hasMethod(capture, method)) << method;
    EXPECT_EQ(capture.propertyCount() - capture.propertyOffset(), 0);
    EXPECT_TRUE(hasMethod(NdiDevices::staticMetaObject, "list"));
    EXPECT_TRUE(hasMethod(SpoutDevices::staticMetaObject, "list"));
    for (const QMetaObject *mo : {&capture, &NdiDevices::staticMetaObject, &SpoutDevices::staticMetaObject}) {
        const int singleton = mo->indexOfClassInfo("QML.Singleton");
        ASSERT_GE(singleton, 0) << mo->className();
        EXPECT_STREQ(mo->classInfo(singleton).value(), "true");
    }
}

// The four device outputs: setOut and stopFrom on each, the SDI pair's card list and problems,
// and AJA's constant support flag.
TEST(DeviceSurface, DeviceOutputsShowTheirMembers)
{
    const QList<QByteArray> names = zmQmlTypeNames();
    const QMetaObject *all[] = {&NdiOut::staticMetaObject, &SpoutOut::staticMetaObject,
                                &DeckLinkOut::staticMetaObject, &AjaOut::staticMetaObject};
    for (const QMetaObject *mo : all) {
        EXPECT_TRUE(names.contains(mo->className())) << mo->className();
        const int singleton = mo->indexOfClassInfo("QML.Singleton");
        ASSERT_GE(singleton, 0) << mo->className();
        EXPECT_STREQ(mo->classInfo(singleton).value(), "true");
        EXPECT_TRUE(hasMethod(*mo, "setOut")) << mo->className();
        EXPECT_TRUE(hasMethod(*mo, "stopFrom")) << mo->className();
    }
    EXPECT_EQ(NdiOut::staticMetaObject
                  .method(NdiOut::staticMetaObject.indexOfMethod("setOut(int,bool,QString,int)"))
                  .parameterNames(),
              (QList<QByteArray>{"i", "on", "name", "fps"}));
    EXPECT_GE(SpoutOut::staticMetaObject.indexOfMethod("setOut(int,bool,QString,int)"), 0);
    for (const QMetaObject *mo : {&DeckLinkOut::staticMetaObject, &AjaOut::staticMetaObject}) {
        const int setOut = mo->indexOfMethod("setOut(int,bool,int,int,int,int)");
        ASSERT_GE(setOut, 0) << mo->className();
        EXPECT_EQ(mo->method(setOut).parameterNames(),
                  (QList<QByteArray>{"i", "on", "dev", "w", "h", "fps"}));
        EXPECT_EQ(mo->method(mo->indexOfMethod("stopFrom(int)")).parameterNames(),
                  QList<QByteArray>{"firstIdx"});
        EXPECT_TRUE(hasMethod(*mo, "listOutputs"));
        const QMetaProperty problems = mo->property(mo->indexOfProperty("problems"));
        EXPECT_FALSE(problems.isWritable());
        EXPECT_EQ(problems.notifySignal().name(), QByteArray("problemsChanged"));
    }
    for (const QMetaObject *mo : {&NdiOut::staticMetaObject, &SpoutOut::staticMetaObject})
        EXPECT_EQ(mo->propertyCount() - mo->propertyOffset(), 0) << mo->className();
    const QMetaProperty supported =
        AjaOut::staticMetaObject.property(AjaOut::staticMetaObject.indexOfProperty("supported"));
    EXPECT_TRUE(supported.isConstant());
    AjaOut aja;
    EXPECT_TRUE(aja.property("supported").toBool());
    EXPECT_EQ(aja.property("problems").toString(), QStringLiteral("{}"));
}

} // namespace
