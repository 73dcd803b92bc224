#include "core/qmltypes.h"
#include "devices/capturedevices.h"
#include "devices/ndidevices.h"
#include "devices/spoutdevices.h"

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

} // namespace
