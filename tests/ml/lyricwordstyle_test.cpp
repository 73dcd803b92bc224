#include "ml/lyricwordstyle.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QVariantMap>

#include <limits>
#include <optional>

namespace
{

const QColor faintWhite(255, 255, 255, 30);

TEST(LyricWordStyle, NoStyleLeavesTheWordAlone)
{
    for (const QVariant &style :
         {QVariant(), QVariant(QVariantMap{}), QVariant(QStringLiteral("b")), QVariant(3),
          QVariant(QVariantList{QVariantMap{{"b", 1}}})}) {
        QTextCharFormat f;
        f.setFontItalic(true);
        EXPECT_FALSE(lyricWordFormat(style, 13, &f)) << style.typeName();
        EXPECT_TRUE(f.fontItalic());
    }
}

struct StyleCase {
    const char *name;
    QVariantMap style;
    // Expected properties; absent means the word keeps the editor's value.
    std::optional<QColor> foreground;
    std::optional<int> weight;
    bool italic;
    bool underline;
    QStringList families;
    std::optional<int> pixelSize;
};

class LyricWordStyleKeys : public ::testing::TestWithParam<StyleCase>
{
};

TEST_P(LyricWordStyleKeys, Format)
{
    const StyleCase &c = GetParam();
    QTextCharFormat f;
    ASSERT_TRUE(lyricWordFormat(c.style, 20, &f));
    EXPECT_EQ(f.background().color(), faintWhite);
    EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.foreground.has_value());
    if (c.foreground) {
        EXPECT_EQ(f.foreground().color(), *c.foreground);
    }
    EXPECT_EQ(f.hasProperty(QTextFormat::FontWeight), c.weight.has_value());
    if (c.weight) {
        EXPECT_EQ(f.fontWeight(), *c.weight);
    }
    EXPECT_EQ(f.fontItalic(), c.italic);
    EXPECT_EQ(f.fontUnderline(), c.underline);
    EXPECT_EQ(f.fontFamilies().toStringList(), c.families);
    EXPECT_EQ(f.hasProperty(QTextFormat::FontPixelSize), c.pixelSize.has_value());
    if (c.pixelSize) {
        EXPECT_EQ(f.intProperty(QTextFormat::FontPixelSize), *c.pixelSize);
    }
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Keys, LyricWordStyleKeys,
    ::testing::Values(
        StyleCase{"colour", {{"c", "#ffd400"}}, QColor(0xff, 0xd4, 0x00), {}, false, false, {}, {}},
        StyleCase{"namedColour", {{"c", "red"}}, QColor(Qt::red), {}, false, false, {}, {}},
        StyleCase{"notAColourOnlyMarks", {{"c", "banana"}}, {}, {}, false, false, {}, {}},
        StyleCase{"boldOn", {{"b", 1}}, {}, 700, false, false, {}, {}},
        StyleCase{"boldOffIsNormal", {{"b", 0}}, {}, 400, false, false, {}, {}},
        StyleCase{"boldNaNIsOff", {{"b", nan}}, {}, 400, false, false, {}, {}},
        StyleCase{"italicUnderline", {{"i", 2}, {"u", -1}}, {}, {}, true, true, {}, {}},
        StyleCase{"italicZero", {{"i", 0}, {"u", 0}}, {}, {}, false, false, {}, {}},
        StyleCase{"family", {{"f", "Inter"}}, {}, {}, false, false, {"Inter"}, {}},
        StyleCase{"emptyFamily", {{"f", ""}}, {}, {}, false, false, {}, {}},
        StyleCase{"sizeUpperClamp", {{"z", 400}}, {}, {}, false, false, {}, 40},
        StyleCase{"sizeLowerClamp", {{"z", 30}}, {}, {}, false, false, {}, 14},
        StyleCase{"sizeInside", {{"z", 150}}, {}, {}, false, false, {}, 30},
        StyleCase{"sizeNaNReadsZero", {{"z", nan}}, {}, {}, false, false, {}, 14},
        StyleCase{"sizeInfinityReadsZero", {{"z", inf}}, {}, {}, false, false, {}, 14},
        StyleCase{"unknownKeyStillMarks", {{"q", 1}}, {}, {}, false, false, {}, {}},
        StyleCase{"all",
                  {{"c", "#00ff00"}, {"b", 1}, {"i", 1}, {"u", 1}, {"f", "Manrope"}, {"z", 100}},
                  QColor(Qt::green),
                  700,
                  true,
                  true,
                  {"Manrope"},
                  20}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LyricWordStyle, PixelSizeLimits)
{
    struct Case {
        double basePx;
        double z;
        int px;
    } cases[] = {
        {13, 100, 13},   {13, 400, 26},   {13, 30, 9},
        {5, 100, 6},     {0, 200, 6},     {-20, 100, 6},
        {nan, 100, 6},   {inf, 100, 6},   {1e9, 200, lyricWordMaxPx},
        {13.3, 100, 13}, {13.5, 100, 14},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lyricWordPixelSize(c.basePx, c.z), c.px) << c.basePx << " " << c.z;
}

} // namespace
