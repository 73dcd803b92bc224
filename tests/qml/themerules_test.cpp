#include "qml/themerules.h"
#include "qml/themetable.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSet>

namespace
{

const QStringList allThemes = {"classic", "strong", "console", "moonlight", "darkroom", "daylight",
                               "grey",    "glass",  "neon",    "hud",       "analog"};

QString classicOf(const QString &token)
{
    for (const ThemeTable::Token &t : ThemeTable::instance().tokens())
        if (t.name == token)
            return t.classic;
    ADD_FAILURE() << "no token " << token.toStdString();
    return {};
}

// The token's value in a theme, as the text a colour property would show.
QString tokenText(const QString &theme, const QString &token)
{
    return ThemeRules::colourText(ThemeRules().token(theme, token, classicOf(token)));
}

QColor tokenColour(const QString &theme, const QString &token)
{
    const QVariant v = ThemeRules().token(theme, token, classicOf(token));
    return v.typeId() == QMetaType::QColor ? v.value<QColor>() : QColor(v.toString());
}

TEST(ThemeTable, HasFiftyEightTokensInOrder)
{
    const auto &tokens = ThemeTable::instance().tokens();
    ASSERT_EQ(tokens.size(), 58);
    EXPECT_EQ(tokens.front().name, "cPanel");
    EXPECT_EQ(tokens.front().classic, "#10161f");
    EXPECT_EQ(tokens.back().name, "violetBg");
    EXPECT_EQ(tokens.back().classic, "#171228");
    QSet<QString> names;
    for (const auto &t : tokens) {
        names.insert(t.name);
        EXPECT_TRUE(QColor::isValidColorName(t.classic)) << t.name.toStdString();
    }
    EXPECT_EQ(names.size(), 58);
}

TEST(ThemeTable, ListsElevenThemesAndTenEntries)
{
    const auto &themes = ThemeTable::instance().themes();
    ASSERT_EQ(themes.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(themes[i].id, allThemes[i]);
    EXPECT_EQ(themes[6].name, "STUDIO GREY");
    EXPECT_EQ(themes[0].note, "The look ZOMO has always had.");

    const QVariantMap entries = ThemeRules().themes();
    EXPECT_EQ(entries.size(), 10);
    EXPECT_FALSE(entries.contains("classic"));
    for (const QString &id : allThemes.mid(1))
        EXPECT_TRUE(entries.contains(id)) << id.toStdString();
}

TEST(ThemeTable, EntriesHoldTheirMembers)
{
    struct Members {
        const char *id;
        int tok;
        int lgMap;
        int alphaTokens;
    };
    const Members expected[] = {{"strong", 7, 0, 0},     {"console", 15, 0, 0},
                                {"moonlight", 56, 4, 0}, {"darkroom", 16, 0, 0},
                                {"daylight", 58, 0, 0},  {"grey", 58, 0, 0},
                                {"glass", 57, 4, 35},    {"neon", 57, 4, 32},
                                {"hud", 57, 4, 32},      {"analog", 57, 3, 0}};
    for (const Members &m : expected) {
        const ThemeEntry *e = ThemeTable::instance().entry(m.id);
        ASSERT_NE(e, nullptr) << m.id;
        EXPECT_EQ(e->tok.size(), m.tok) << m.id;
        EXPECT_EQ(e->lgMap.size(), m.lgMap) << m.id;
        EXPECT_TRUE(e->rule.has_value()) << m.id;
        EXPECT_FALSE(e->style.isEmpty()) << m.id;
        int alpha = 0;
        for (const QString &v : e->tok) {
            EXPECT_TRUE(QColor::isValidColorName(v)) << m.id << " " << v.toStdString();
            alpha += v.size() == 9;
        }
        EXPECT_EQ(alpha, m.alphaTokens) << m.id;
        for (auto it = e->lgMap.cbegin(); it != e->lgMap.cend(); ++it)
            EXPECT_EQ(it.key(), it.key().toLower()) << m.id;
        // Every token it names is a real token.
        for (auto it = e->tok.cbegin(); it != e->tok.cend(); ++it)
            EXPECT_FALSE(classicOf(it.key()).isEmpty());
    }
}

TEST(ThemeRules, ClassicAndUnknownThemesShowClassicDefaults)
{
    for (const QString &theme : {QStringLiteral("classic"), QStringLiteral("Neon"), QString()}) {
        for (const ThemeTable::Token &t : ThemeTable::instance().tokens()) {
            const QVariant v = ThemeRules().token(theme, t.name, t.classic);
            EXPECT_EQ(v.typeId(), QMetaType::QString);
            EXPECT_EQ(v.toString(), t.classic);
        }
        EXPECT_EQ(ThemeRules().literal(theme, QStringLiteral("#2a2118")).toString(), "#2a2118");
        EXPECT_EQ(ThemeRules().literal(theme, QStringLiteral("#3ad07a")).toString(), "#3ad07a");
        EXPECT_EQ(ThemeRules().fontSize(theme, 11), 11);
        EXPECT_EQ(ThemeRules().radius(theme, 6), 6);
        EXPECT_EQ(ThemeRules().radius(theme, 2.5), 2.5);
        EXPECT_TRUE(ThemeRules().style(theme).isEmpty());
    }
}

TEST(ThemeRules, NamedTokensWinOverTheRule)
{
    // strong's rule would brighten light text; its own cTxt stays as written.
    EXPECT_EQ(tokenText("strong", "cTxt"), "#e2e9f1");
    EXPECT_EQ(tokenText("hud", "cGreen"), "#4fd8ff");
    EXPECT_EQ(tokenText("hud", "cBlue"), "#4fd8ff");
    EXPECT_EQ(tokenText("darkroom", "cBlue"), "#ff9a4a");
    EXPECT_EQ(tokenText("darkroom", "cWhite"), "#ffe2c8");
    EXPECT_EQ(tokenText("glass", "cPanel"), "#a60d1626");
    EXPECT_EQ(tokenText("glass", "cBg"), "#060a12");
    EXPECT_EQ(tokenText("neon", "cBg"), "#02050b");
    EXPECT_EQ(tokenText("hud", "cBg"), "#01040a");
    EXPECT_EQ(tokenText("analog", "cBg"), "#1c1d20");
    // Stored as text: the alpha form reaches the colour property as written.
    EXPECT_EQ(ThemeRules().token("glass", "cPanel", "#10161f").typeId(), QMetaType::QString);
}

TEST(ThemeRules, LightThemesNameEveryToken)
{
    for (const char *theme : {"daylight", "grey"}) {
        const ThemeEntry *e = ThemeTable::instance().entry(theme);
        for (const ThemeTable::Token &t : ThemeTable::instance().tokens()) {
            const QVariant v = ThemeRules().token(theme, t.name, t.classic);
            EXPECT_EQ(v.typeId(), QMetaType::QString) << theme << t.name.toStdString();
            EXPECT_EQ(v.toString(), e->tok.value(t.name));
        }
    }
    EXPECT_EQ(tokenText("daylight", "cBlack"), "#000000");
    EXPECT_EQ(tokenText("grey", "wellDeep"), "#1b1d20");
}

TEST(ThemeRules, UnnamedTokensFollowTheRule)
{
    // darkroom: the classic pressed blue (hue ~214) moves to hue 28, a brown-orange.
    const QColor classicPress("#2a64b0");
    const QColor press = tokenColour("darkroom", "btnPress");
    EXPECT_NEAR(press.hslHueF() * 360, 28, 0.1);
    EXPECT_NEAR(press.hslSaturationF(), classicPress.hslSaturationF(), 2e-3);
    EXPECT_NEAR(press.lightnessF(), classicPress.lightnessF(), 2e-3);

    // strong: a dark neutral keeps its colour up to rounding.
    const QColor strongBtn = tokenColour("strong", "btnBg");
    const QColor classicBtn("#21304a");
    EXPECT_LE(std::abs(strongBtn.red() - classicBtn.red()), 1);
    EXPECT_LE(std::abs(strongBtn.green() - classicBtn.green()), 1);
    EXPECT_LE(std::abs(strongBtn.blue() - classicBtn.blue()), 1);

    // strong and console leave white to the rule: a light grey of lightness 0.97.
    for (const char *theme : {"strong", "console"}) {
        const QColor white = tokenColour(theme, "cWhite");
        EXPECT_NEAR(white.lightnessF(), 0.97, 2e-3) << theme;
        EXPECT_EQ(white.name(), "#f7f7f7") << theme;
    }
    for (const char *theme : {"moonlight", "glass", "neon", "hud", "analog", "daylight", "grey"})
        EXPECT_EQ(tokenText(theme, "cWhite"), "#ffffff") << theme;

    // moonlight's violet button has hue 258, blue family: hue 218, saturation x 0.7.
    const QColor violet = tokenColour("moonlight", "btnViolet");
    EXPECT_NEAR(violet.hslHueF() * 360, 218, 0.1);
    EXPECT_NEAR(violet.hslSaturationF(), QColor("#5b3aa8").hslSaturationF() * 0.7, 2e-3);

    for (const char *theme :
         {"strong", "console", "moonlight", "darkroom", "glass", "neon", "hud", "analog"})
        EXPECT_EQ(tokenColour(theme, "cBlack").name(), "#000000") << theme;
}

TEST(ThemeRules, LiteralsAreMappedThenRecoloured)
{
    ThemeRules rules;
    const auto text = [&rules](const char *theme, const char *literal) {
        return ThemeRules::colourText(rules.literal(theme, QString::fromLatin1(literal)));
    };
    EXPECT_EQ(text("neon", "#3ad07a"), "#ff2e88");
    EXPECT_EQ(text("neon", "#3AD07A"), "#ff2e88");
    EXPECT_EQ(text("moonlight", "#3AD07A"), "#a6dcff");
    EXPECT_EQ(text("glass", "#163322"), "#3348cfe6");
    EXPECT_EQ(text("hud", "#123d24"), "#33ff8a1f");

    // No member: the rule, which leaves greens alone in analog and console.
    for (const char *theme : {"analog", "console"}) {
        const QColor green = rules.literal(theme, QStringLiteral("#15a34a")).value<QColor>();
        EXPECT_NEAR(green.hslHueF() * 360, 142, 0.5) << theme;
    }
    const QColor onAir = rules.literal("console", QStringLiteral("#3ad07a")).value<QColor>();
    EXPECT_NEAR(onAir.hslHueF() * 360, QColor("#3ad07a").hslHueF() * 360, 0.1);

    // daylight: an accent keeps hue and saturation, lightness min(0.52 x 0.85, 0.42).
    const QColor day = rules.literal("daylight", QStringLiteral("#3ad07a")).value<QColor>();
    EXPECT_NEAR(day.lightnessF(), 0.42, 2e-3);
    EXPECT_NEAR(day.hslHueF(), QColor("#3ad07a").hslHueF(), 1e-3);

    // Not a hexadecimal colour: unchanged, in every theme.
    for (const QString &theme : allThemes) {
        EXPECT_EQ(rules.literal(theme, QStringLiteral("transparent")).toString(), "transparent");
        EXPECT_EQ(rules.literal(theme, QStringLiteral("#abc")).toString(), "#abc");
    }
    EXPECT_EQ(rules.literal("neon", QString()).toString(), "");
    // A colour value is read by its text.
    EXPECT_EQ(ThemeRules::colourText(rules.literal("neon", QColor("#3ad07a"))), "#ff2e88");
}

TEST(ThemeRules, TextSizesAndRadiiFollowTheTheme)
{
    ThemeRules rules;
    const struct {
        const char *theme;
        double in, fs;
    } sizes[] = {{"strong", 8, 9},   {"strong", 11, 12},  {"strong", 12, 12},
                 {"strong", 14, 14}, {"classic", 11, 11}, {"glass", 8, 8}};
    for (const auto &c : sizes)
        EXPECT_EQ(rules.fontSize(c.theme, c.in), c.fs) << c.theme << " " << c.in;

    const struct {
        const char *theme;
        double in, r;
    } radii[] = {{"glass", 6, 10}, {"glass", 1, 2},      {"neon", 4, 1},
                 {"neon", 1, 0},   {"neon", 10, 4},      {"hud", 10, 4},
                 {"analog", 5, 7}, {"strong", 2.5, 2.5}, {"daylight", 6, 6}};
    for (const auto &c : radii)
        EXPECT_EQ(rules.radius(c.theme, c.in), c.r) << c.theme << " " << c.in;
}

TEST(ThemeRules, InkReadsOnTheFace)
{
    ThemeRules rules;
    EXPECT_EQ(rules.ink(QStringLiteral("#ffffff")), "#101318");
    EXPECT_EQ(rules.ink(QStringLiteral("#93abcc")), "#101318");
    EXPECT_EQ(rules.ink(QStringLiteral("#21304a")), "#ffffff");
    EXPECT_EQ(rules.ink(QStringLiteral("#3d97f7")), "#ffffff");
    EXPECT_NEAR(ThemeRules::luminance(QStringLiteral("#93abcc")), 0.660, 1e-3);
    EXPECT_NEAR(ThemeRules::luminance(QStringLiteral("#3d97f7")), 0.544, 1e-3);
    // Alpha plays no part; a colour value works like its text.
    EXPECT_EQ(rules.ink(QStringLiteral("#00ffffff")), "#101318");
    EXPECT_EQ(rules.ink(QColor("#ffffff")), "#101318");
}

TEST(ThemeRules, ThemeOkTakesOnlyTheElevenIds)
{
    ThemeRules rules;
    for (const QString &id : allThemes)
        EXPECT_TRUE(rules.themeOk(QJSValue(id))) << id.toStdString();
    EXPECT_FALSE(rules.themeOk(QJSValue(QString())));
    EXPECT_FALSE(rules.themeOk(QJSValue(QStringLiteral("Grey"))));
    EXPECT_FALSE(rules.themeOk(QJSValue(QJSValue::UndefinedValue)));
    EXPECT_FALSE(rules.themeOk(QJSValue(QJSValue::NullValue)));
    EXPECT_FALSE(rules.themeOk(QJSValue(1)));
}

TEST(ThemeRules, RecolorTakesARuleMap)
{
    ThemeRules rules;
    const QVariantMap rule{{"nh", 215}, {"ns", 0.18}, {"hue", QVariantMap{{"blue", 190}}}};
    const QColor c = rules.recolor(QStringLiteral("#2f8df5"), rule).value<QColor>();
    EXPECT_NEAR(c.hslHueF() * 360, 190, 0.1);
    EXPECT_EQ(rules.recolor(QStringLiteral("white"), rule).toString(), "white");
}

TEST(ThemeStyle, SwitchesReadTheirMembersStrictly)
{
    const ThemeStyle loose = ThemeStyle::fromMap({{"ghostGo", 1},
                                                  {"flatTabs", "true"},
                                                  {"autoInk", false},
                                                  {"fontBump", 0},
                                                  {"bgImage", ""},
                                                  {"mono", ""},
                                                  {"rScale", 0},
                                                  {"bgTileOpacity", 0}});
    EXPECT_FALSE(loose.ghostGo);
    EXPECT_FALSE(loose.flatTabs);
    EXPECT_FALSE(loose.autoInk);
    EXPECT_EQ(loose.fontBump, 0);
    EXPECT_EQ(loose.bgImage, "");
    EXPECT_EQ(loose.mono, "Consolas");
    EXPECT_EQ(loose.rScale, 0);
    EXPECT_EQ(loose.bgTileOpacity, 0);

    const ThemeStyle none = ThemeStyle::fromMap({});
    EXPECT_EQ(none.rScale, 1);
    EXPECT_EQ(none.bgTileOpacity, 1);
    EXPECT_EQ(none.mono, "Consolas");
    EXPECT_EQ(none.uiFont, "");
    EXPECT_EQ(none.toSwitches().size(), 13);
}

TEST(ThemeStyle, EachThemeHasItsBackgroundAndFonts)
{
    struct Expect {
        const char *theme;
        const char *bgImage;
        const char *bgTile;
        const char *uiFont;
        const char *mono;
        const char *btnStyle;
    };
    const Expect expected[] = {
        {"classic", "", "", "", "Consolas", ""},
        {"strong", "", "", "", "Consolas", ""},
        {"console", "", "", "Fira Sans Condensed", "JetBrains Mono", ""},
        {"moonlight", "", "", "Manrope", "Consolas", ""},
        {"darkroom", "", "", "Fira Sans Condensed", "JetBrains Mono", ""},
        {"daylight", "", "", "", "Consolas", ""},
        {"grey", "", "", "", "Consolas", ""},
        {"glass", "img/theme/glass_bg.png", "", "Manrope", "JetBrains Mono", "glass"},
        {"neon", "img/theme/neon_bg.png", "img/theme/neon_grid.png", "Play", "JetBrains Mono",
         "neon"},
        {"hud", "img/theme/hud_bg.png", "img/theme/hud_dots.png", "Play", "JetBrains Mono", "neon"},
        {"analog", "", "img/theme/analog_brushed.png", "Inter", "Consolas", "analog"},
    };
    ThemeRules rules;
    for (const Expect &e : expected) {
        const QVariantMap sw = rules.switches(e.theme);
        EXPECT_EQ(sw.value("bgImage").toString(), e.bgImage) << e.theme;
        EXPECT_EQ(sw.value("bgTile").toString(), e.bgTile) << e.theme;
        EXPECT_EQ(sw.value("uiFont").toString(), e.uiFont) << e.theme;
        EXPECT_EQ(sw.value("mono").toString(), e.mono) << e.theme;
        EXPECT_EQ(sw.value("btnStyle").toString(), e.btnStyle) << e.theme;
        EXPECT_EQ(sw.value("bgTileOpacity").toDouble(), 1) << e.theme;
        const QString id = QString::fromLatin1(e.theme);
        EXPECT_EQ(sw.value("ghostGo").toBool(), id == "strong") << e.theme;
        EXPECT_EQ(sw.value("fontBump").toInt(), id == "strong" ? 1 : 0) << e.theme;
        EXPECT_EQ(sw.value("autoInk").toBool(), id == "daylight" || id == "grey") << e.theme;
        EXPECT_EQ(sw.value("hudFader").toBool(), id == "hud") << e.theme;
        EXPECT_EQ(sw.value("hudRings").toBool(), id == "hud") << e.theme;
        EXPECT_EQ(sw.value("flatTabs").toBool(),
                  id == "strong" || id == "moonlight" || id == "glass" || id == "hud")
            << e.theme;
    }
}

} // namespace
