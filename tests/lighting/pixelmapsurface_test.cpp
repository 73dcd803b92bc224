#include "core/qmltypes.h"
#include "lighting/pixelmap.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace {

int methodIndex(const QMetaObject &mo, const char *name)
{
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).name() == name)
            return i;
    return -1;
}

// The pixel map page and the outputs logic call the service by name: a renamed member or a
// changed argument list would fail silently there.
TEST(PixelmapSurface, JoinsTheModuleWithItsMembers)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("Pixelmap"));
    const QMetaObject &mo = Pixelmap::staticMetaObject;
    EXPECT_STREQ(mo.classInfo(mo.indexOfClassInfo("QML.Singleton")).value(), "true");
    struct Prop
    {
        const char *name;
        bool writable;
        bool constant;
    };
    for (const Prop &p : {Prop{"rev", false, false}, Prop{"canUndo", false, false}, Prop{"canRedo", false, false},
                          Prop{"undoDepth", false, true}, Prop{"maxUniverses", false, false},
                          Prop{"ceilingMax", false, true}, Prop{"sampleScale", true, false},
                          Prop{"sampleScaleMax", false, true}}) {
        const int at = mo.indexOfProperty(p.name);
        ASSERT_GE(at, 0) << p.name;
        EXPECT_EQ(mo.property(at).isWritable(), p.writable) << p.name;
        EXPECT_EQ(mo.property(at).isConstant(), p.constant) << p.name;
        if (!p.constant) {
            EXPECT_EQ(mo.property(at).notifySignal().name(), QByteArray("changed")) << p.name;
        }
    }
    struct Method
    {
        const char *name;
        int arguments;
        const char *result;
    };
    const Method methods[] = {
        {"setCeiling", 1, "QString"},       {"profiles", 0, "QVariantList"},   {"fixtures", 0, "QVariantList"},
        {"nodes", 0, "QVariantList"},       {"addNode", 4, "QString"},         {"updateNode", 2, "QString"},
        {"removeNode", 1, "QString"},       {"universesInUse", 0, "QVariantList"}, {"mvrInspect", 1, "QVariantMap"},
        {"mvrImport", 2, "QString"},        {"lastImport", 0, "QVariantMap"},  {"profileOf", 1, "QVariantMap"},
        {"addProfile", 1, "QString"},       {"updateProfile", 2, "QString"},   {"removeProfile", 1, "QString"},
        {"addFixture", 1, "QString"},       {"updateFixture", 2, "QString"},   {"removeFixture", 1, "QString"},
        {"clearFixtures", 0, "QString"},    {"generate", 1, "QString"},        {"summaryFor", 1, "QVariantMap"},
        {"summary", 0, "QVariantMap"},      {"nextFixtureId", 0, "int"},       {"patchJson", 0, "QString"},
        {"setPatchJson", 1, "QString"},     {"loadStarterProfiles", 0, "void"}, {"undo", 0, "QString"},
        {"redo", 0, "QString"},             {"changed", 0, "void"},
    };
    for (const Method &m : methods) {
        const int at = methodIndex(mo, m.name);
        ASSERT_GE(at, 0) << m.name;
        EXPECT_EQ(mo.method(at).parameterCount(), m.arguments) << m.name;
        EXPECT_STREQ(mo.method(at).typeName(), m.result) << m.name;
    }
}

} // namespace
