#include "qml/recolorrule.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace
{

// The console look: graphite neutrals at hue 215, blue accents moved to cyan.
RecolorRule consoleRule()
{
    return RecolorRule::fromMap(
        {{"nh", 215}, {"ns", 0.18}, {"txtBoost", 0.04}, {"hue", QVariantMap{{"blue", 190}}}});
}

RecolorRule daylightRule()
{
    return RecolorRule::fromMap({{"light", true},
                                 {"ns", 0.5},
                                 {"sA", 0.985},
                                 {"sB", 0.55},
                                 {"tK", 0.75},
                                 {"tintA", 0.95},
                                 {"tintB", 0.4},
                                 {"tintS", 0.7},
                                 {"accK", 0.85},
                                 {"accMax", 0.42}});
}

RecolorRule::Hsl hslOf(const char *text)
{
    const auto c = RecolorRule::parse(QString::fromLatin1(text));
    EXPECT_TRUE(c.has_value()) << text;
    return c.value_or(RecolorRule::Hsl{});
}

struct Case {
    const char *name;
    RecolorRule rule;
    const char *input;
    double h, s, l; // expected; h < 0 means "the input's own hue"
};

class RecolorCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(RecolorCases, GivesTheExpectedHsl)
{
    const Case &c = GetParam();
    const RecolorRule::Hsl in = hslOf(c.input);
    const RecolorRule::Hsl out = c.rule.applyHsl(in);
    EXPECT_NEAR(out.h, c.h < 0 ? in.h : c.h, 0.01);
    EXPECT_NEAR(out.s, c.s < 0 ? in.s : c.s, 1e-4);
    EXPECT_NEAR(out.l, c.l < 0 ? in.l : c.l, 1e-4);
    EXPECT_DOUBLE_EQ(out.a, in.a);
}

RecolorRule boostOnly(double boost)
{
    return RecolorRule::fromMap({{"txtBoost", boost}});
}

RecolorRule warmFloor()
{
    return RecolorRule::fromMap({{"nsMin", 0.45}, {"ns", 0.9}});
}

// -1 keeps the input's own component.
INSTANTIATE_TEST_SUITE_P(
    Rule, RecolorCases,
    ::testing::Values(Case{"blueGreyPanelTakesNeutralHue", consoleRule(), "#10161f", 215, 0.0574,
                           0.0922},
                      Case{"lightTextBoosted", consoleRule(), "#dbe4ee", 215, 0.0645, 0.9361},
                      Case{"blueAccentMovesToCyan", consoleRule(), "#2f8df5", 190, 0.9083, -1},
                      Case{"greenUntouched", consoleRule(), "#27c264", -1, -1, -1},
                      Case{"redUntouched", consoleRule(), "#e05050", -1, -1, -1},
                      Case{"whiteCappedAt097", consoleRule(), "#ffffff", 215, 0, 0.97},
                      Case{"midGreyGetsSaturationFloor", warmFloor(), "#808080", 0, 0.45, 0.5020},
                      Case{"whiteStaysGrey", warmFloor(), "#ffffff", 0, 0, 1},
                      Case{"blackStaysGrey", warmFloor(), "#000000", 0, 0, 0},
                      Case{"boostStopsAt097", boostOnly(0.05), "#ffffff", 0, 0, 0.97},
                      Case{"boostLeavesDarkAlone", boostOnly(0.05), "#10161f", -1, -1, 0.0922},
                      Case{"lightPanel", daylightRule(), "#10161f", 216, 0.1596, 0.9343},
                      Case{"lightTextGoesDark", daylightRule(), "#dbe4ee", -1, 0.1792, 0.0779},
                      Case{"lightWhiteToBlack", daylightRule(), "#ffffff", -1, 0, 0},
                      Case{"lightBlackToLight", daylightRule(), "#000000", -1, 0, 0.985},
                      Case{"lightAccentCapped", daylightRule(), "#2f8df5", -1, -1, 0.42},
                      Case{"lightDarkTintGoesPale", daylightRule(), "#2a2118", -1, 0.1909, 0.8982},
                      Case{"lightPaleColourUnchanged", daylightRule(), "#ffd0d0", -1, -1, -1},
                      Case{"noDigitsHash", consoleRule(), "2f8df5", 190, 0.9083, -1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(RecolorRule, ParsesHslAsTheFormulaGives)
{
    const RecolorRule::Hsl panel = hslOf("#10161f");
    EXPECT_NEAR(panel.h, 216, 1e-9);
    EXPECT_NEAR(panel.s, 0.3191, 1e-4);
    EXPECT_NEAR(panel.l, 0.0922, 1e-4);
    EXPECT_NEAR(hslOf("#2f8df5").h, 211.52, 0.01);
    EXPECT_NEAR(hslOf("#5b3aa8").h, 258, 0.5);
    const RecolorRule::Hsl upper = hslOf("#2F8DF5");
    EXPECT_NEAR(upper.h, 211.52, 0.01);
}

TEST(RecolorRule, FamiliesSplitTheHueCircle)
{
    using F = RecolorRule::Family;
    const std::pair<double, F> cases[] = {{0, F::Red},      {14.99, F::Red},    {15, F::Amber},
                                          {64.9, F::Amber}, {65, F::Green},     {169.9, F::Green},
                                          {170, F::Blue},   {258, F::Blue},     {259.9, F::Blue},
                                          {260, F::Violet}, {339.9, F::Violet}, {340, F::Red}};
    for (const auto &[hue, family] : cases)
        EXPECT_EQ(RecolorRule::familyOf(hue), family) << hue;
}

TEST(RecolorRule, NeutralsAreGreysAndBlueGreys)
{
    EXPECT_TRUE(RecolorRule::isNeutral({100, 0.149, 0.5, 1}));
    EXPECT_FALSE(RecolorRule::isNeutral({100, 0.15, 0.5, 1}));
    EXPECT_TRUE(RecolorRule::isNeutral({190, 0.49, 0.5, 1}));
    EXPECT_TRUE(RecolorRule::isNeutral({245, 0.49, 0.5, 1}));
    EXPECT_FALSE(RecolorRule::isNeutral({245.1, 0.49, 0.5, 1}));
    EXPECT_FALSE(RecolorRule::isNeutral({200, 0.5, 0.5, 1}));
}

TEST(RecolorRule, VioletishBlueBelongsToBlue)
{
    // "#5b3aa8" sits at hue 258: the blue family's hue and saturation apply, not violet's.
    const RecolorRule rule =
        RecolorRule::fromMap({{"hue", QVariantMap{{"blue", 218}, {"violet", 262}}},
                              {"sat", QVariantMap{{"blue", 0.7}}}});
    const RecolorRule::Hsl in = hslOf("#5b3aa8");
    const RecolorRule::Hsl out = rule.applyHsl(in);
    EXPECT_DOUBLE_EQ(out.h, 218);
    EXPECT_NEAR(out.s, in.s * 0.7, 1e-12);
}

TEST(RecolorRule, AlphaPassesThroughEveryBranch)
{
    for (const RecolorRule &rule : {consoleRule(), daylightRule(), warmFloor()}) {
        for (const char *text : {"#8010161f", "#80dbe4ee", "#802f8df5", "#802a2118"}) {
            const auto c = rule.apply(QString::fromLatin1(text));
            ASSERT_TRUE(c.has_value()) << text;
            EXPECT_EQ(c->alpha(), 128) << text;
        }
    }
}

TEST(RecolorRule, SaturationIsClamped)
{
    const RecolorRule rule = RecolorRule::fromMap({{"sat", QVariantMap{{"blue", 3.0}}}});
    EXPECT_DOUBLE_EQ(rule.applyHsl(hslOf("#2f8df5")).s, 1.0);
}

TEST(RecolorRule, AnythingButSixOrEightDigitsIsNoColour)
{
    const RecolorRule rule = consoleRule();
    for (const char *text :
         {"transparent", "white", "#abc", "", "#", "#12345", "#1234567", "#123456789", "#12345g"})
        EXPECT_FALSE(rule.apply(QString::fromLatin1(text)).has_value()) << text;
}

TEST(RecolorRule, ResultIsAColourOfTheRuleHsl)
{
    const auto c = consoleRule().apply(u"#2f8df5");
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->hslHueF() * 360, 190, 0.05);
    EXPECT_NEAR(c->hslSaturationF(), 0.9083, 1e-3);
    // Black under a dark rule: a neutral of lightness 0 keeps lightness 0.
    EXPECT_EQ(consoleRule().apply(u"#000000")->name(), QStringLiteral("#000000"));
}

TEST(RecolorRule, MapFormRoundTrips)
{
    const QVariantMap dark{{"nh", 24.0},
                           {"ns", 0.9},
                           {"nsMin", 0.45},
                           {"hue", QVariantMap{{"red", 8.0}, {"violet", 14.0}}},
                           {"sat", QVariantMap{{"amber", 0.55}}}};
    EXPECT_EQ(RecolorRule::fromMap(dark).toMap(), dark);
    const QVariantMap light = daylightRule().toMap();
    EXPECT_EQ(RecolorRule::fromMap(light).toMap(), light);
    EXPECT_TRUE(light.value("light").toBool());
}

} // namespace
