#include "effects/isfcatalog.h"

#include <gtest/gtest.h>

namespace
{
QVariantList paramsOf(const QByteArray &inputs)
{
    IsfShaderEntry e;
    EXPECT_TRUE(parseIsfText("/*{\"INPUTS\": [" + inputs + "]}*/", QStringLiteral("/x/c.fs"), e));
    return isfCatalogParams(e);
}
QVariant def(const QByteArray &inputs, int i = 0)
{
    return paramsOf(inputs).value(i).toMap().value(QStringLiteral("def"));
}
} // namespace

TEST(IsfCatalog, ColourDefaultsAreClampedHex)
{
    EXPECT_EQ(def(R"({"NAME": "c", "TYPE": "color", "DEFAULT": [1, 0.5, 0, 1]})").toString(),
              "#ff8000");
    EXPECT_EQ(def(R"({"NAME": "c", "TYPE": "color", "DEFAULT": [2, -1, 0]})").toString(),
              "#ff0000");
    EXPECT_EQ(def(R"({"NAME": "c", "TYPE": "color"})").toString(), "#ffffff");
}

TEST(IsfCatalog, ChoiceDefaultsNameTheLabel)
{
    const QByteArray withValues =
        R"({"NAME": "m", "TYPE": "long", "LABELS": ["A","B","C"], "VALUES": [10,20,30], "DEFAULT": )";
    EXPECT_EQ(def(withValues + "20}").toString(), "B");
    EXPECT_EQ(def(withValues + "25}").toString(), "A");
    const QByteArray noValues =
        R"({"NAME": "m", "TYPE": "long", "LABELS": ["A","B","C"], "DEFAULT": )";
    EXPECT_EQ(def(noValues + "1.7}").toString(), "B");
    EXPECT_EQ(def(noValues + "5}").toString(), "A");
    const QVariantMap m = paramsOf(withValues + "20}").value(0).toMap();
    EXPECT_EQ(m.value("type").toString(), "select");
    EXPECT_EQ(m.value("options").toStringList(), (QStringList{"A", "B", "C"}));
}

TEST(IsfCatalog, PointsBecomeTwoPercentHalves)
{
    const QVariantList p = paramsOf(
        R"({"NAME": "center", "LABEL": "Center", "TYPE": "point2D", "DEFAULT": [0.25, 0.75]},
                    {"NAME": "pos_x", "TYPE": "float"}, {"NAME": "on", "TYPE": "bool", "DEFAULT": 1})");
    ASSERT_EQ(p.size(), 4);
    const QVariantMap x = p[0].toMap();
    const QVariantMap y = p[1].toMap();
    EXPECT_EQ(x.value("key").toString(), "center_x");
    EXPECT_EQ(x.value("label").toString(), "Center X");
    EXPECT_EQ(x.value("pair").toString(), "x");
    EXPECT_DOUBLE_EQ(x.value("def").toDouble(), 25.0);
    EXPECT_EQ(y.value("key").toString(), "center_y");
    EXPECT_DOUBLE_EQ(y.value("def").toDouble(), 75.0);
    EXPECT_EQ(x.value("max").toInt(), 100);
    EXPECT_FALSE(x.contains("type"));
    EXPECT_FALSE(p[2].toMap().contains("pair"));
    EXPECT_EQ(p[3].toMap().value("def"), QVariant(true));
}

TEST(IsfCatalog, DigitNamesGetAHashInTheirType)
{
    EXPECT_EQ(isfCatalogType("2024"), "isf:#2024");
    EXPECT_EQ(isfCatalogType("2024b"), "isf:2024b");
    EXPECT_EQ(isfCatalogType("Glow"), "isf:Glow");
    EXPECT_EQ(isfCatalogType(""), "isf:");
}
