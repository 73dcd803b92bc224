#include "text/textanimpresets.h"
#include "text/textanimstates.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <cmath>
#include <limits>

namespace
{

// The unit indices of a title as the atlas counts them, without drawing anything.
TitleAtlas unitsOf(const QString &text)
{
    TitleAtlas atlas;
    int line = 0, noSpaces = 0, word = -1, index = 0;
    bool previousBlank = true;
    int previousLine = -1;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            ++line;
            continue;
        }
        TitleGlyph g;
        g.text = QString(c);
        g.charIndex = index++;
        g.lineIndex = line;
        g.blank = c.isSpace();
        if (!g.blank) {
            g.indexNoSpaces = noSpaces++;
            if (previousBlank || line != previousLine)
                ++word;
            g.wordIndex = word;
        }
        previousBlank = g.blank;
        previousLine = line;
        atlas.glyphs.append(g);
    }
    return atlas;
}

TextStyle styleSized(double size, const QString &align = QString())
{
    TextStyle s;
    s.size = size;
    s.align = align;
    return s;
}

QList<GlyphAnimState> presetStates(const QString &preset, double t, const TitleAtlas &atlas,
                                   const TextStyle &style = styleSized(100))
{
    return computeGlyphAnimStates(presetAnimatorAt(preset, t), atlas, style);
}

} // namespace

TEST(TextAnimPresets, NamesInTableOrder)
{
    const QStringList expected{"Typewriter", "Fade Up Characters", "Fade Up Words", "Fade Up Lines",
                               "Fade Out By Character", "Blur In By Word", "Slide Up By Character",
                               "Scale In By Word", "Increase Tracking", "Random Fade In"};
    EXPECT_EQ(textAnimPresetNameList(), expected);
    EXPECT_EQ(findTextAnimPreset("typewriter"), nullptr);
    EXPECT_EQ(findTextAnimPreset("Typewriter "), nullptr);
    EXPECT_EQ(findTextAnimPreset(""), nullptr);
    ASSERT_NE(findTextAnimPreset("Typewriter"), nullptr);
    EXPECT_EQ(&textAnimPresets(), &textAnimPresets());
}

TEST(TextAnimPresets, KeyEvaluation)
{
    const QList<TextAnimKey> two{{0, 0, 1}, {1, 10, 1}};
    const QList<TextAnimKey> three{{0, 0, 1}, {1, 10, 1}, {2, 30, 1}};
    const QList<TextAnimKey> hold{{0, 5, 3}, {1, 10, 1}};
    const QList<TextAnimKey> close{{0, 0, 1}, {1, 10, 1}, {1 + 5e-10, 50, 1}, {2, 60, 1}};
    struct Case {
        QList<TextAnimKey> keys;
        double t, value;
    };
    const Case cases[] = {
        {{}, 1.0, 0.0},
        {two, -1.0, 0.0},
        {two, 0.5, 5.0},
        {two, 2.0, 10.0},
        {three, 1.0, 10.0},
        {three, 1.5, 20.0},
        {hold, 0.5, 5.0},
        {close, 1 + 2e-10, 50.0},
        {two, std::nan(""), 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(evalTextAnimTrack(c.keys, c.t), c.value) << c.t;

    // Increase Tracking's symmetric bezier: half way at the middle, slow at its ends.
    const TextAnimPreset *tracking = findTextAnimPreset("Increase Tracking");
    ASSERT_NE(tracking, nullptr);
    const QList<TextAnimKey> &keys = tracking->tracks.at(1).keys;
    EXPECT_NEAR(evalTextAnimTrack(keys, 1.5), 20.0, 1e-6);
    EXPECT_LT(evalTextAnimTrack(keys, 1.25), 10.0 - 1.0);
    EXPECT_GT(evalTextAnimTrack(keys, 1.75), 30.0 + 1.0);
    // Bezier with speeds: the outgoing speed bends the start of the curve.
    const QList<TextAnimKey> fast{{0, 0, 2, 0, 0, 100, 0.5}, {1, 10, 2, 0, 0.5, 0, 0}};
    EXPECT_GT(evalTextAnimTrack(fast, 0.25), 2.5);
}

TEST(TextAnimPresets, ParameterKeys)
{
    struct Case {
        const char *key;
        double value;
        TextAnimator expected;
    };
    auto with = [](auto change) {
        TextAnimator a;
        change(a);
        return a;
    };
    const Case cases[] = {
        {"animBasedOn", 2.9, with([](TextAnimator &a) { a.basedOn = 2; })},
        {"animMode", -2.9, with([](TextAnimator &a) { a.mode = -2; })},
        {"animShape", 1e12, with([](TextAnimator &a) { a.shape = std::numeric_limits<int>::max(); })},
        {"animSeed", std::nan(""), with([](TextAnimator &a) { a.seed = 0; })},
        {"animRandom", 0.1, with([](TextAnimator &a) { a.random = true; })},
        {"animRandom", std::nan(""), with([](TextAnimator &a) { a.random = true; })},
        {"animSelector", 0.0, with([](TextAnimator &a) { a.selector = false; })},
        {"animRotation", 12.5, with([](TextAnimator &a) { a.rotation = 12.5; })},
        {"animEaseLow", 33.0, with([](TextAnimator &a) { a.easeLow = 33; })},
        {"animOn", 1.0, TextAnimator()},
        {"anim", 1.0, TextAnimator()},
        {"rot", 1.0, TextAnimator()},
    };
    for (const Case &c : cases) {
        TextAnimator a;
        setTextAnimatorParam(a, c.key, c.value);
        EXPECT_EQ(a, c.expected) << c.key;
    }
    EXPECT_EQ(presetAnimatorAt("Nope", 1.0), TextAnimator());
    EXPECT_EQ(presetAnimatorAt("typewriter", 1.0), TextAnimator());
    const TextAnimator t = presetAnimatorAt("Typewriter", 1.25);
    EXPECT_TRUE(t.enabled);
    EXPECT_DOUBLE_EQ(t.start, 50.0);
    EXPECT_DOUBLE_EQ(t.smooth, 0.0);
    EXPECT_DOUBLE_EQ(t.opacity, 0.0);
}

TEST(TextAnimPresets, ParameterListOfAPreset)
{
    EXPECT_TRUE(textAnimPresetParamList("").isEmpty());
    EXPECT_TRUE(textAnimPresetParamList("slide up by character").isEmpty());
    for (const TextAnimPreset &p : textAnimPresets())
        EXPECT_EQ(textAnimPresetParamList(p.name).size(), p.tracks.size()) << p.name.toStdString();

    const QVariantList list = textAnimPresetParamList("Slide Up By Character");
    ASSERT_EQ(list.size(), 9);
    const QVariantMap offset = list.at(0).toMap();
    EXPECT_EQ(offset.value("key").toString(), "animOffset");
    EXPECT_EQ(offset.value("value").toDouble(), -100.0);
    const QVariantList keys = offset.value("keys").toList();
    ASSERT_EQ(keys.size(), 2);
    const QVariantMap k0 = keys.at(0).toMap(), k1 = keys.at(1).toMap();
    EXPECT_EQ(k0.size(), 7);
    EXPECT_EQ(k0, (QVariantMap{{"t", 0.0}, {"v", -100.0}, {"interp", 1}, {"inSpeed", 0.0}, {"inInfl", 0.3333},
                               {"outSpeed", -1.7801}, {"outInfl", 0.0001}}));
    EXPECT_EQ(k1, (QVariantMap{{"t", 1.998}, {"v", 100.0}, {"interp", 1}, {"inSpeed", -5.1972}, {"inInfl", 0.3723},
                               {"outSpeed", 0.0}, {"outInfl", 0.3333}}));
    const QVariantMap end = list.at(2).toMap();
    EXPECT_EQ(end, (QVariantMap{{"key", "animEnd"}, {"value", 100.0}}));
    EXPECT_EQ(list.at(8).toMap().value("key").toString(), "animPosY");
    const QVariantList tracking = textAnimPresetParamList("Increase Tracking");
    ASSERT_EQ(tracking.size(), 2);
    EXPECT_EQ(tracking.at(1).toMap().value("keys").toList().at(0).toMap().value("interp").toInt(), 2);
}

TEST(TextAnimStates, OffAnimatorAndEmptyAtlasChangeNothing)
{
    const TitleAtlas atlas = unitsOf("ab c");
    TextAnimator off;
    off.opacity = 0;
    EXPECT_EQ(computeGlyphAnimStates(off, atlas, styleSized(50)), GlyphAnimState::defaults(4));
    EXPECT_TRUE(computeGlyphAnimStates(presetAnimatorAt("Typewriter", 1), TitleAtlas(), styleSized(50)).isEmpty());
}

TEST(TextAnimStates, TypewriterAndFadesAtTheirTimes)
{
    const TitleAtlas atlas = unitsOf("abcdefgh");
    struct Case {
        const char *preset;
        double t;
        QList<double> opacity;
    };
    const Case cases[] = {
        {"Typewriter", 0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"Typewriter", 1.25, {100, 100, 100, 100, 0, 0, 0, 0}},
        {"Typewriter", 2.5, {100, 100, 100, 100, 100, 100, 100, 100}},
        {"Fade Up Characters", 0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"Fade Up Characters", 0.9375, {100, 100, 100, 75, 0, 0, 0, 0}},
        {"Fade Up Characters", 2.0, {100, 100, 100, 100, 100, 100, 100, 100}},
        {"Fade Out By Character", 0.4, {100, 100, 100, 100, 100, 100, 100, 100}},
        {"Fade Out By Character", 2.5, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const QList<GlyphAnimState> s = presetStates(c.preset, c.t, atlas);
        ASSERT_EQ(s.size(), c.opacity.size());
        for (int i = 0; i < s.size(); ++i)
            EXPECT_NEAR(s[i].opacity, c.opacity[i], 1e-9) << c.preset << " " << c.t << " " << i;
    }
    // With smoothness 0 every character is fully in or out at any time.
    for (double t = 0.0; t <= 2.5; t += 0.05) {
        for (const GlyphAnimState &s : presetStates("Typewriter", t, atlas))
            EXPECT_TRUE(s.opacity == 0.0 || s.opacity == 100.0) << t;
    }
}

TEST(TextAnimStates, WordsAndLinesMoveAsOne)
{
    const TitleAtlas atlas = unitsOf("one two\nthree four");
    for (double t : {0.5, 0.9, 1.2}) {
        const QList<GlyphAnimState> s = presetStates("Fade Up Words", t, atlas);
        for (int i = 0; i < atlas.glyphs.size(); ++i) {
            const TitleGlyph &g = atlas.glyphs[i];
            if (g.blank) {
                EXPECT_EQ(s[i], GlyphAnimState()) << i;
                continue;
            }
            const int first = int(std::find_if(atlas.glyphs.begin(), atlas.glyphs.end(),
                                               [&](const TitleGlyph &o) { return o.wordIndex == g.wordIndex; })
                                  - atlas.glyphs.begin());
            EXPECT_EQ(s[i].opacity, s[first].opacity) << t << " " << i;
        }
    }
    // Lines: the first rises before the second, each as one.
    const QList<GlyphAnimState> lines = presetStates("Fade Up Lines", 1.2, atlas);
    EXPECT_GT(lines.first().opacity, lines.last().opacity);
    for (int i = 1; i < atlas.glyphs.size(); ++i) {
        if (atlas.glyphs[i].lineIndex == atlas.glyphs[i - 1].lineIndex) {
            EXPECT_EQ(lines[i].opacity, lines[i - 1].opacity) << i;
        }
    }
    // Scale In By Word: from nothing to full size.
    const QList<GlyphAnimState> start = presetStates("Scale In By Word", 0.0, atlas);
    const QList<GlyphAnimState> end = presetStates("Scale In By Word", 2.0, atlas);
    for (int i = 0; i < atlas.glyphs.size(); ++i) {
        EXPECT_EQ(start[i].scaleX, atlas.glyphs[i].blank ? 100.0 : 0.0) << i;
        EXPECT_EQ(start[i].scaleY, atlas.glyphs[i].blank ? 100.0 : 0.0) << i;
        EXPECT_EQ(end[i], GlyphAnimState()) << i;
    }
}

TEST(TextAnimStates, SlideAndBlurReachTheirEnds)
{
    const TitleAtlas atlas = unitsOf("Hey you");
    for (const GlyphAnimState &s : presetStates("Slide Up By Character", 0.0, atlas)) {
        EXPECT_EQ(s.opacity, 0.0);
        EXPECT_EQ(s.y, 7445.0);
    }
    for (const GlyphAnimState &s : presetStates("Slide Up By Character", 1.998, atlas))
        EXPECT_EQ(s, GlyphAnimState());
    const QList<GlyphAnimState> blurStart = presetStates("Blur In By Word", 0.0, atlas);
    for (int i = 0; i < atlas.glyphs.size(); ++i) {
        if (atlas.glyphs[i].blank)
            continue;
        EXPECT_EQ(blurStart[i].opacity, 0.0);
        EXPECT_EQ(blurStart[i].blurX, 184.0);
        EXPECT_EQ(blurStart[i].blurY, 277.0);
    }
    for (const GlyphAnimState &s : presetStates("Blur In By Word", 1.9997, atlas))
        EXPECT_EQ(s, GlyphAnimState());
}

TEST(TextAnimStates, TrackingSpreadsAroundTheAlignment)
{
    const TitleAtlas atlas = unitsOf("abcd\nxy");
    for (const GlyphAnimState &s : presetStates("Increase Tracking", 0.9, atlas, styleSized(100)))
        EXPECT_EQ(s.x, 0.0);
    struct Case {
        const char *align;
        double firstOffset;
    };
    // At 2 s every glyph adds 40/1000 of the size (4 px at size 100); a line of 4 spreads by 12.
    const Case cases[] = {{"Left", 0.0}, {"Right", -12.0}, {"Centre", -6.0}, {"", -6.0}};
    for (const Case &c : cases) {
        const QList<GlyphAnimState> s = presetStates("Increase Tracking", 2.0, atlas, styleSized(100, c.align));
        ASSERT_EQ(s.size(), 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(s[i].x, c.firstOffset + 4.0 * i, 1e-9) << c.align << " " << i;
        // The second line is its own run.
        const double second = c.firstOffset / 3.0;
        EXPECT_NEAR(s[4].x, second, 1e-9) << c.align;
        EXPECT_NEAR(s[5].x, second + 4.0, 1e-9) << c.align;
    }
}

TEST(TextAnimStates, RandomOrderIsSeededAndNotInOrder)
{
    const TitleAtlas atlas = unitsOf("abcdefghijklmnop");
    const QList<GlyphAnimState> a = presetStates("Random Fade In", 0.75, atlas);
    EXPECT_EQ(a, presetStates("Random Fade In", 0.75, atlas));
    int visible = 0, leadingVisible = 0;
    for (int i = 0; i < a.size(); ++i) {
        visible += a[i].opacity == 100.0;
        leadingVisible += i < 8 && a[i].opacity == 100.0;
    }
    EXPECT_EQ(visible, 8);
    EXPECT_LT(leadingVisible, 8);
    TextAnimator other = presetAnimatorAt("Random Fade In", 0.75);
    other.seed = 7;
    EXPECT_NE(computeGlyphAnimStates(other, atlas, styleSized(100)), a);
}

TEST(TextAnimStates, UnitAmountRules)
{
    const QList<int> one{0}, two{0, 1};
    auto animator = [](auto change) {
        TextAnimator a;
        a.enabled = true;
        change(a);
        return a;
    };
    struct Case {
        const char *what;
        TextAnimator a;
        int unit;
        QList<int> order;
        double lo, hi, amount;
    };
    const Case cases[] = {
        {"range off ignores amount and mode", animator([](TextAnimator &a) { a.selector = false; a.amount = 0; a.mode = 2; }), -1, one, 5, 6, 1.0},
        {"space unit", animator([](TextAnimator &) {}), -1, one, 0, 1, 0.0},
        {"square covered", animator([](TextAnimator &) {}), 0, one, 0, 1, 1.0},
        {"square smooth half", animator([](TextAnimator &a) { a.smooth = 50; }), 0, one, 0.7, 1, 0.15},
        {"square hard", animator([](TextAnimator &a) { a.smooth = 0; }), 0, one, 0.4, 1, 1.0},
        {"ramp up", animator([](TextAnimator &a) { a.shape = 2; }), 0, two, 0, 2, 0.25},
        {"ramp down", animator([](TextAnimator &a) { a.shape = 3; }), 0, two, 0, 2, 0.75},
        {"triangle", animator([](TextAnimator &a) { a.shape = 4; }), 0, two, 0, 2, 0.5},
        {"round", animator([](TextAnimator &a) { a.shape = 5; }), 0, two, 0, 2, std::sqrt(0.75)},
        {"smooth", animator([](TextAnimator &a) { a.shape = 6; }), 0, two, 0, 2, 0.5},
        {"triangle outside", animator([](TextAnimator &a) { a.shape = 4; }), 1, two, 0, 0.5, 0.0},
        {"empty range ramp", animator([](TextAnimator &a) { a.shape = 2; }), 0, one, 0.5, 0.5, 1.0},
        {"ease low", animator([](TextAnimator &a) { a.shape = 2; a.easeLow = 100; }), 0, one, 0, 1, 0.25},
        {"ease high", animator([](TextAnimator &a) { a.shape = 2; a.easeHigh = 100; }), 0, one, 0, 1, 0.75},
        {"negative eases", animator([](TextAnimator &a) { a.shape = 2; a.easeHigh = -50; a.easeLow = -50; }), 0, one, 0, 1, 0.5},
        {"subtract", animator([](TextAnimator &a) { a.shape = 2; a.mode = 2; }), 0, two, 0, 2, 0.75},
        {"negative amount", animator([](TextAnimator &a) { a.amount = -40; }), 0, one, 0, 1, 0.0},
        {"amount beyond", animator([](TextAnimator &a) { a.amount = 250; a.shape = 2; }), 0, one, 0, 1, 1.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(animatorUnitAmount(c.a, c.unit, c.order, c.lo, c.hi), c.amount, 1e-12) << c.what;
}

TEST(TextAnimStates, SpacesStayPutUnlessTheRangeIsOff)
{
    const TitleAtlas atlas = unitsOf("a b");
    for (int basedOn : {2, 3}) {
        TextAnimator a;
        a.enabled = true;
        a.basedOn = basedOn;
        a.opacity = 0;
        a.scaleX = 0;
        a.posY = 30;
        const QList<GlyphAnimState> s = computeGlyphAnimStates(a, atlas, styleSized(50));
        EXPECT_EQ(s[1], GlyphAnimState()) << basedOn;
        EXPECT_EQ(s[0].opacity, 0.0);
        a.selector = false;
        EXPECT_EQ(computeGlyphAnimStates(a, atlas, styleSized(50))[1].y, 30.0) << basedOn;
    }
}
