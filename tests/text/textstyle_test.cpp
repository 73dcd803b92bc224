#include "text/textstyle.h"

#include "titletestapp.h"

#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace
{

class TextStyleTest : public TitleTest
{
};

TextStyle parsed(const QVariantMap &map)
{
    TextStyle s;
    parseTextStyle(map, s);
    return s;
}

// Style maps as the interface writes them: JSON through QVariant.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

#define EMPTY_KEY "||72|#ffffff|Center|H|--|0|0|0|#000000|0,0|#000000|0|#000000|0"
const QString emptyKey = QStringLiteral(EMPTY_KEY);

} // namespace

TEST_F(TextStyleTest, EmptyMapGivesDefaultsAndADefaultRecordDiffers)
{
    const TextStyle s = parsed({});
    EXPECT_EQ(s.size, 72);
    EXPECT_EQ(s.x, 50);
    EXPECT_EQ(s.y, 50);
    EXPECT_EQ(s.op, 100);
    EXPECT_EQ(s.color, "#ffffff");
    EXPECT_EQ(s.align, "Center");
    EXPECT_EQ(s.outlinecolor, "#000000");
    EXPECT_EQ(s.chainVis, -1);
    EXPECT_EQ(s.chainFill, 90);
    EXPECT_FALSE(s.hasGlyphEffects);
    EXPECT_EQ(s.key, emptyKey);

    const TextStyle d;
    EXPECT_TRUE(d.align.isEmpty());
    EXPECT_TRUE(d.color.isEmpty());
    EXPECT_TRUE(d.boxcolor.isEmpty());
    EXPECT_TRUE(d.key.isEmpty());
    EXPECT_EQ(d.size, 72);
    EXPECT_FALSE(d.anim.enabled);
}

TEST_F(TextStyleTest, KeysAreExact)
{
    struct Case {
        const char *map;
        const char *key;
    };
    const Case cases[] = {
        {R"({"str":"Hi","size":0.5,"wrap":1234567})",
         "Hi||0.5|#ffffff|Center|H|--|1.23457e+06|0|0|#000000|0,0|#000000|0|#000000|0"},
        {R"({"str":"a\\","font":"F|G","bold":1,"italic":true,"vertical":"1"})",
         "a\\\\|F\\|G|72|#ffffff|Center|V|BI|0|0|0|#000000|0,0|#000000|0|#000000|0"},
        {R"({"str":"x","mono":1,"tracking":-25,"underline":1,"weight":650,"fit":80,"stack":40,"turn":1})",
         "x||72|#ffffff|Center|H|--|0|0|0|#000000|0,0|#000000|0|#000000|0|M|T-25|U|W650|F80|K40T"},
        {R"({"str":"x","stack":40,"chain":{"fill":70},"boxopacity":50,"shadowx":3,"shadowy":-2.5})",
         "x||72|#ffffff|Center|H|--|0|0|0|#000000|3,-2.5|#000000|0|#000000|0|K40|C70"},
        {R"({"str":"abcd","runs":[{"from":1,"len":2,"font":"A|B","size":10.25,"color":"red","bold":1,"italic":0},{"from":0,"len":1,"hidden":1}]})",
         "abcd||72|#ffffff|Center|H|--|0|0|0|#000000|0,0|#000000|0|#000000|0"
         "|R1,2,A\\|B,10.25,red,10-1|R0,1,,0,,-1-1-1h"},
        {R"({"weight":0,"fit":-5,"stack":0,"tracking":0})", EMPTY_KEY},
    };
    for (const Case &c : cases) {
        const QVariantMap map = json(c.map);
        ASSERT_FALSE(map.isEmpty() && QByteArray(c.map) != "{}") << c.map;
        EXPECT_EQ(parsed(map).key, QString::fromUtf8(c.key)) << c.map;
    }
}

TEST_F(TextStyleTest, KeyHoldsWhatChangesPixelsOnly)
{
    const QVariantMap base{{"str", "Title"}, {"outline", 2}};
    const QString key = parsed(base).key;
    for (const char *placing : {"x", "y", "rot", "op"}) {
        QVariantMap m = base;
        m.insert(placing, 17.5);
        EXPECT_EQ(parsed(m).key, key) << placing;
    }
    QVariantMap animated = base;
    animated.insert("anim", QVariantMap{{"on", 1}, {"posX", 40}});
    animated.insert("pop", QVariantMap{{"run", 0}, {"p", 0.3}});
    EXPECT_EQ(parsed(animated).key, key);
    for (const auto &[name, value] : {std::pair{"outline", QVariant(3)}, {"boxopacity", QVariant(50)},
                                      {"bold", QVariant(1)}, {"boxpad", QVariant(4)}}) {
        QVariantMap m = base;
        m.insert(name, value);
        EXPECT_NE(parsed(m).key, key) << name;
    }
    // Escapes keep fields apart: a "|" or a trailing backslash cannot move a separator.
    EXPECT_NE(parsed({{"str", "AA|X"}, {"font", "F"}}).key, parsed({{"str", "AA"}, {"font", "X|F"}}).key);
    EXPECT_NE(parsed({{"str", "A\\"}, {"font", "|B"}}).key, parsed({{"str", "A\\|"}, {"font", "B"}}).key);
}

TEST_F(TextStyleTest, ValueConversions)
{
    struct Case {
        QVariant value;
        bool flag;
        double number;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {true, true, 1},      {false, false, 0},   {1, true, 1},         {QString("1"), true, 1},
        {QString("0"), false, 0}, {QString("true"), false, 0}, {QString("2.5"), false, 2.5},
        {2.7, true, 2.7},     {0.4, false, 0.4},   {nan, false, 0},      {inf, false, 0},
        {-inf, false, 0},     {QString("nan"), false, 0}, {QString("abc"), false, 0},
        {1e300, true, 1e300}, {QVariantList{1}, false, 0},
    };
    for (const Case &c : cases) {
        const TextStyle s = parsed({{"bold", c.value}, {"size", c.value}, {"str", "x"}});
        EXPECT_EQ(s.bold, c.flag) << c.value.toString().toStdString();
        EXPECT_EQ(s.size, c.number) << c.value.toString().toStdString();
        EXPECT_TRUE(std::isfinite(s.size));
    }
    // A present key that does not convert gives 0, not the default.
    EXPECT_EQ(parsed({{"size", "big"}}).size, 0);
    EXPECT_EQ(parsed({{"x", QVariant()}}).x, 0);
    // Huge ints are clamped, and the font clamps the weight into 100..900.
    const TextStyle heavy = parsed({{"weight", 1e12}, {"size", 1e12}});
    EXPECT_EQ(heavy.weight, std::numeric_limits<int>::max());
    EXPECT_EQ(titleFont(heavy).weight(), 900);
}

TEST_F(TextStyleTest, RunsAreDroppedOrCut)
{
    struct Case {
        int from, len;
        int keptLen; // -1: dropped
    };
    const Case cases[] = {
        {0, 0, -1}, {-1, 2, -1}, {5, 1, -1}, {6, 1, -1}, {0, 5, 5}, {3, 10, 2}, {4, 1, 1}, {0, -3, -1},
    };
    for (const Case &c : cases) {
        const TextStyle s = parsed({{"str", "Hello"},
                                    {"runs", QVariantList{QVariantMap{{"from", c.from}, {"len", c.len}}}}});
        if (c.keptLen < 0) {
            EXPECT_TRUE(s.runs.isEmpty()) << c.from << "," << c.len;
        } else {
            ASSERT_EQ(s.runs.size(), 1) << c.from << "," << c.len;
            EXPECT_EQ(s.runs[0].from, c.from);
            EXPECT_EQ(s.runs[0].len, c.keptLen);
            EXPECT_EQ(s.runs[0].bold, -1);
            EXPECT_EQ(s.runs[0].size, 0);
        }
    }
    // Overlapping runs stay as given, in order; a "runs" that is not a list counts as empty.
    const TextStyle overlap = parsed(json(
        R"({"str":"abcdef","runs":[{"from":0,"len":4,"color":"red"},{"from":2,"len":3,"bold":1,"italic":1,"underline":0}]})"));
    ASSERT_EQ(overlap.runs.size(), 2);
    EXPECT_EQ(overlap.runs[1].from, 2);
    EXPECT_EQ(overlap.runs[1].italic, 1);
    EXPECT_EQ(overlap.runs[1].underline, 0);
    EXPECT_TRUE(parsed({{"str", "abc"}, {"runs", "0,1"}}).runs.isEmpty());
    EXPECT_TRUE(parsed({{"str", "abc"}, {"runs", QVariantList{"x", 3, QVariantList{}}}}).runs.isEmpty());
    // Hashes count as maps, as the interface may hand them over.
    QVariantHash hashRun{{"from", 1}, {"len", 1}};
    EXPECT_EQ(parsed({{"str", "abc"}, {"runs", QVariantList{hashRun}}}).runs.size(), 1);
    EXPECT_TRUE(parsed({{"anim", QVariantHash{{"on", 1}}}}).anim.enabled);
}

TEST_F(TextStyleTest, AnimatorPopAndChainGroups)
{
    struct AnimCase {
        QVariant on;
        bool enabled;
    };
    const AnimCase anims[] = {{QVariant(), false}, {0, false}, {QString("0"), false}, {false, false},
                              {1, true},           {QString("1"), true}, {true, true}};
    for (const AnimCase &c : anims) {
        QVariantMap anim{{"amount", 250}, {"basedOn", 9}};
        if (c.on.isValid())
            anim.insert("on", c.on);
        const TextStyle s = parsed({{"str", "x"}, {"anim", anim}});
        EXPECT_EQ(s.anim.enabled, c.enabled) << c.on.toString().toStdString();
        EXPECT_EQ(s.hasGlyphEffects, c.enabled);
        EXPECT_EQ(s.anim.amount, c.enabled ? 250 : 100);
        EXPECT_EQ(s.anim.basedOn, c.enabled ? 9 : 1);
        EXPECT_EQ(s.anim.end, 100);
        EXPECT_EQ(s.anim.scaleY, 100);
        EXPECT_EQ(s.anim.shape, 1);
    }
    EXPECT_FALSE(parsed({{"anim", QVariantMap()}}).hasGlyphEffects);
    EXPECT_FALSE(parsed({{"anim", "on"}}).anim.enabled);

    const TextStyle exiting = parsed({{"exit", 0.5}});
    EXPECT_TRUE(exiting.popOn);
    EXPECT_EQ(exiting.popRun, -1);
    EXPECT_EQ(exiting.popP, 1);
    EXPECT_EQ(exiting.exit, 0.5);
    EXPECT_TRUE(exiting.hasGlyphEffects);
    const TextStyle popping = parsed({{"pop", QVariantMap{{"run", 2}, {"p", 0.25}}}});
    EXPECT_EQ(popping.popRun, 2);
    EXPECT_EQ(popping.popP, 0.25);
    EXPECT_FALSE(parsed({{"exit", 0}, {"pop", QVariantMap()}}).popOn);

    const TextStyle chained = parsed({{"boxopacity", 80}, {"chain", QVariantMap{{"seed", 7}}}});
    EXPECT_TRUE(chained.chainOn);
    EXPECT_TRUE(chained.hasGlyphEffects);
    EXPECT_EQ(chained.boxopacity, 0);
    EXPECT_EQ(chained.chainSeed, 7);
    EXPECT_EQ(chained.chainK, 0);
    EXPECT_EQ(chained.chainVis, -1);
    EXPECT_EQ(chained.chainP, 1);
    EXPECT_EQ(chained.chainR, 1);
    EXPECT_EQ(chained.chainFill, 90);
    EXPECT_EQ(parsed({{"boxopacity", 80}}).boxopacity, 80);
}

TEST_F(TextStyleTest, FontAndRunColours)
{
    struct FontCase {
        QVariantMap map;
        int pixelSize;
        int weight;
        bool italic;
        double spacing;
    };
    const FontCase fonts[] = {
        {{}, 72, 400, false, 0},
        {{{"size", 10.9}, {"bold", 1}}, 10, 700, false, 0},
        {{{"size", 0}, {"weight", 50}, {"italic", 1}}, 1, 100, true, 0},
        {{{"size", -40}, {"weight", 950}, {"bold", 1}}, 1, 900, false, 0},
        {{{"size", 100}, {"tracking", 50}}, 100, 400, false, 5},
    };
    for (const FontCase &c : fonts) {
        const QFont f = titleFont(parsed(c.map));
        EXPECT_EQ(f.pixelSize(), c.pixelSize);
        EXPECT_EQ(f.weight(), c.weight);
        EXPECT_EQ(f.italic(), c.italic);
        EXPECT_DOUBLE_EQ(f.letterSpacing(), c.spacing);
        EXPECT_EQ(f.hintingPreference(), QFont::PreferNoHinting);
    }
    EXPECT_EQ(titleFont(parsed({{"font", "Inter"}})).family(), "Inter");

    const TextStyle s = parsed(json(
        R"({"str":"abcdef","color":"#112233","runs":[{"from":0,"len":1,"color":"#00ff00"},{"from":1,"len":1},{"from":2,"len":1,"color":"nonsense"}]})"));
    EXPECT_EQ(runColor(s, 0), QColor(0, 255, 0));
    EXPECT_EQ(runColor(s, 1), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(runColor(s, 2), QColor(255, 255, 255));
    EXPECT_EQ(runColor(s, -1), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(runColor(s, 3), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(runColor(TextStyle(), -1), QColor(255, 255, 255));
    EXPECT_EQ(runColor(parsed({{"color", "#80ff0000"}}), -1), QColor(255, 0, 0, 128));
}

TEST_F(TextStyleTest, RoomAndBlurLevels)
{
    struct Room {
        const char *align;
        double x, y, w, h;
    };
    const Room rooms[] = {
        {"Center", 50, 50, 1.0, 0.85}, {"Center", 10, 10, 0.2, 0.19}, {"Left", 10, 90, 0.9, 0.19},
        {"Right", 10, 50, 0.1, 0.85},  {"left", 10, 50, 0.2, 0.85},   {"Center", -20, 130, 0, 0},
    };
    for (const Room &r : rooms) {
        const TextStyle s = parsed({{"align", r.align}, {"x", r.x}, {"y", r.y}});
        const auto [w, h] = s.roomFractions();
        EXPECT_NEAR(w, r.w, 1e-12) << r.align << " " << r.x;
        EXPECT_NEAR(h, r.h, 1e-12) << r.align << " " << r.y;
    }

    struct Blur {
        bool on;
        double bx, by;
        int levels;
    };
    const Blur blurs[] = {{false, 184, 277, 0}, {true, 0, 0, 0}, {true, 3, 3, 1}, {true, 3.3, 3.3, 2},
                          {true, 184, 277, 27}, {true, -184, -277, 27}, {true, 1e6, 0, 29}};
    for (const Blur &b : blurs) {
        TextStyle s = parsed({{"anim", QVariantMap{{"on", b.on ? 1 : 0}, {"blurX", b.bx}, {"blurY", b.by}}}});
        EXPECT_EQ(s.blurLevelCount(), b.levels) << b.bx << "," << b.by;
    }
}
