#include "text/titlelayout.h"

#include "titletestapp.h"

#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

namespace
{

class TitleLayoutTest : public TitleTest
{
};

TitleLayout layOut(const TextStyle &s, double canvasW = 1920)
{
    const QFont font = titleFont(s);
    return layoutTitleText(s, font, QFontMetricsF(font), canvasW);
}

double blockHeight(const TitleLayout &l)
{
    if (!l.lineHeights.isEmpty())
        return std::accumulate(l.lineHeights.begin(), l.lineHeights.end(), 0.0);
    return l.lineHeight * l.lines.size();
}

QVariantList oneRun(int from, int len, const QVariantMap &extra = {})
{
    QVariantMap r = extra;
    r.insert("from", from);
    r.insert("len", len);
    return {r};
}

} // namespace

TEST_F(TitleLayoutTest, LinesStackAndKeepGlyphSizes)
{
    // Both paths: plain, and through the text engine with a run.
    for (const bool runs : {false, true}) {
        QVariantMap one{{"str", "AA"}}, two{{"str", "AA\nBB"}};
        if (runs) {
            one.insert("runs", oneRun(0, 1, {{"color", "red"}}));
            two.insert("runs", oneRun(0, 1, {{"color", "red"}}));
        }
        const TitleLayout a = layOut(styleOf(one));
        const TitleLayout b = layOut(styleOf(two));
        ASSERT_EQ(a.lines.size(), 1);
        ASSERT_EQ(b.lines, QStringList({"AA", "BB"}));
        EXPECT_GT(blockHeight(b), blockHeight(a) * 1.9);
        ASSERT_EQ(b.glyphs.size(), 4);
        EXPECT_NEAR(b.glyphs[0].width, a.glyphs[0].width, 1e-6);
        EXPECT_GT(b.glyphs[2].baseline, b.glyphs[0].baseline);
        EXPECT_EQ(b.glyphs[3].line, 1);
        EXPECT_EQ(b.glyphs[3].pos, 1);
        // The block is centred on the anchor.
        EXPECT_NEAR(b.glyphs[0].top + blockHeight(b) / 2, 0.0, 1e-6);
        EXPECT_EQ(b.lineHeights.isEmpty(), !runs);
    }
}

TEST_F(TitleLayoutTest, WrapsOnlyWithAWrapWidth)
{
    const QString text = "the quick brown fox jumps over the lazy dog again and again";
    for (const bool runs : {false, true}) {
        QVariantMap m{{"str", text}, {"size", 60}};
        if (runs)
            m.insert("runs", oneRun(0, 3, {{"bold", 1}}));
        EXPECT_EQ(layOut(styleOf(m), 1000).lines.size(), 1);
        m.insert("wrap", 40);
        const TitleLayout wrapped = layOut(styleOf(m), 1000);
        EXPECT_GT(wrapped.lines.size(), 2) << runs;
        for (const LaidGlyph &g : wrapped.glyphs)
            EXPECT_LE(g.x + g.width - wrapped.lineX[g.line], 401.0) << runs;
    }
    // Spaces collapse, spaces at paragraph ends vanish and a word wider than the width stays whole.
    TextStyle s = styleOf({{"str", "  a   b \nsupercalifragilistic\n\n  "}, {"wrap", 1}, {"size", 20}});
    const QFont f = titleFont(s);
    EXPECT_EQ(splitTitleLines(s, QFontMetricsF(f), 1000),
              QStringList({"a", "b", "supercalifragilistic", "", ""}));
    s.wrap = 100;
    EXPECT_EQ(splitTitleLines(s, QFontMetricsF(f), 1000), QStringList({"a b", "supercalifragilistic", "", ""}));
    s.wrap = 0;
    EXPECT_EQ(splitTitleLines(s, QFontMetricsF(f), 1000).size(), 4);
}

TEST_F(TitleLayoutTest, GraphemeClusters)
{
    const QString tilde = QString::fromUtf8("a\u0303");
    const QString precomposed = QString::fromUtf8("\u00e3");
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Case {
        QString text;
        int glyphs;
    };
    const Case cases[] = {
        {QStringLiteral("x") + emoji + QString::fromUtf8("\u00e9"), 3},
        {emoji + emoji, 2},
        {tilde + tilde, 2},
        {QString::fromUtf8("e\u0301\u0302"), 1},
    };
    for (const Case &c : cases) {
        for (const bool vertical : {false, true}) {
            const TitleLayout l = layOut(styleOf({{"str", c.text}, {"vertical", vertical ? 1 : 0}}));
            EXPECT_EQ(l.glyphs.size(), c.glyphs) << c.text.toStdString();
            if (vertical) {
                EXPECT_EQ(l.lines.size(), c.glyphs);
            }
            int units = 0;
            for (const LaidGlyph &g : l.glyphs)
                units += g.len;
            EXPECT_EQ(units, c.text.size());
        }
    }
    // The decomposed letter lays out like the precomposed one: one row, the same width.
    const TitleLayout d = layOut(styleOf({{"str", tilde}, {"vertical", 1}}));
    const TitleLayout p = layOut(styleOf({{"str", precomposed}, {"vertical", 1}}));
    ASSERT_EQ(d.glyphs.size(), 1);
    ASSERT_EQ(p.glyphs.size(), 1);
    EXPECT_NEAR(d.glyphs[0].width, p.glyphs[0].width, 0.5);
    EXPECT_NEAR(d.lineX[0], p.lineX[0], 0.5);
}

TEST_F(TitleLayoutTest, VerticalStacksCentredRows)
{
    const TitleLayout l = layOut(styleOf({{"str", "Wi\nA"}, {"vertical", 1}, {"align", "Left"}}));
    ASSERT_EQ(l.lines, QStringList({"W", "i", "A"}));
    ASSERT_EQ(l.glyphs.size(), 3);
    for (const LaidGlyph &g : l.glyphs) {
        EXPECT_NEAR(g.x + g.width / 2, 0.0, 1e-6) << g.text.toStdString();
        EXPECT_EQ(g.line, l.lines.indexOf(g.text));
    }
    EXPECT_NEAR(l.lineBaseline[1] - l.lineBaseline[0], l.lineHeight, 1e-9);
}

TEST_F(TitleLayoutTest, FixedWidthDigits)
{
    const TextStyle a = styleOf({{"str", "10:59"}, {"mono", 1}, {"size", 100}});
    const TextStyle b = styleOf({{"str", "11:11"}, {"mono", 1}, {"size", 100}});
    const TitleLayout la = layOut(a);
    const TitleLayout lb = layOut(b);
    ASSERT_EQ(la.glyphs.size(), 5);
    ASSERT_EQ(lb.glyphs.size(), 5);
    const double digit = la.glyphs[0].width;
    for (int i : {0, 1, 3, 4}) {
        EXPECT_DOUBLE_EQ(la.glyphs[i].width, digit);
        EXPECT_DOUBLE_EQ(lb.glyphs[i].x, la.glyphs[i].x) << i;
    }
    for (int i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(la.glyphs[i].x, la.glyphs[i - 1].x + la.glyphs[i - 1].width);
    // Inter's digits are proportional: without "mono" the clock would move.
    const TitleLayout pa = layOut(styleOf({{"str", "10:59"}, {"size", 100}}));
    const TitleLayout pb = layOut(styleOf({{"str", "11:11"}, {"size", 100}}));
    if (haveHouseFonts()) {
        EXPECT_NE(pa.lineX[0], pb.lineX[0]);
    }
    // Runs do not take the text engine path when mono.
    TextStyle r = styleOf({{"str", "10:59"}, {"mono", 1}, {"runs", oneRun(0, 2, {{"size", 300}})}});
    EXPECT_TRUE(layOut(r).placements.isEmpty());
}

TEST_F(TitleLayoutTest, BlankTextsHaveNoGlyphs)
{
    for (const char *text : {"", " ", "   \n  ", "\n"}) {
        for (const bool runs : {false, true}) {
            QVariantMap m{{"str", text}};
            if (runs)
                m.insert("runs", oneRun(0, 1));
            const TitleLayout l = layOut(styleOf(m));
            EXPECT_FALSE(l.visible) << text;
            if (!runs) {
                EXPECT_TRUE(l.glyphs.isEmpty()) << text;
            }
            for (const LaidGlyph &g : l.glyphs)
                EXPECT_TRUE(g.text.trimmed().isEmpty());
        }
    }
}

TEST_F(TitleLayoutTest, EmptyParagraphKeepsItsLine)
{
    for (const bool runs : {false, true}) {
        QVariantMap m{{"str", "A\n\nB"}};
        if (runs)
            m.insert("runs", oneRun(0, 1));
        const TitleLayout l = layOut(styleOf(m));
        ASSERT_EQ(l.lines, QStringList({"A", "", "B"})) << runs;
        ASSERT_EQ(l.glyphs.size(), 2);
        EXPECT_EQ(l.glyphs[1].line, 2);
        EXPECT_NEAR(l.glyphs[1].baseline - l.glyphs[0].baseline, 2 * l.lineHeight, 1e-6);
        if (runs) {
            EXPECT_EQ(l.glyphs[1].pos, 0);
        } // within its paragraph
    }
}

TEST_F(TitleLayoutTest, AlignmentAroundTheAnchor)
{
    for (const bool runs : {false, true}) {
        for (const char *align : {"Left", "Right", "Center", "right"}) {
            QVariantMap m{{"str", "Long line\nab"}, {"align", align}};
            if (runs)
                m.insert("runs", oneRun(0, 4, {{"italic", 1}}));
            const TitleLayout l = layOut(styleOf(m));
            for (int line = 0; line < 2; ++line) {
                double lo = 1e9, hi = -1e9;
                for (const LaidGlyph &g : l.glyphs) {
                    if (g.line == line) {
                        lo = std::min(lo, g.x);
                        hi = std::max(hi, g.x + g.width);
                    }
                }
                const QString a = align;
                if (a == "Left") {
                    EXPECT_NEAR(lo, 0.0, 0.01) << runs << align;
                }
                else if (a == "Right")
                    EXPECT_NEAR(hi, 0.0, 0.01) << runs << align;
                else
                    EXPECT_NEAR(lo + hi, 0.0, 0.01) << runs << align;
                EXPECT_NEAR(l.lineX[line], lo, 1e-6);
            }
        }
    }
}

TEST_F(TitleLayoutTest, RunsShapeTheLayout)
{
    // A later run wins where runs overlap; glyphs outside every run have none.
    const TextStyle s = styleOf({{"str", "abcdef\nghij"},
                                 {"runs", QVariantList{QVariantMap{{"from", 0}, {"len", 4}},
                                                       QVariantMap{{"from", 2}, {"len", 4}, {"size", 144}}}}});
    const TitleLayout l = layOut(s);
    ASSERT_EQ(l.glyphs.size(), 10);
    const int expected[] = {0, 0, 1, 1, 1, 1, -1, -1, -1, -1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(l.glyphs[i].run, expected[i]) << i;
    ASSERT_EQ(l.runFonts.size(), 2);
    EXPECT_EQ(l.runFonts[0].pixelSize(), 72);
    EXPECT_EQ(l.runFonts[1].pixelSize(), 144);
    ASSERT_EQ(l.lineHeights.size(), 2);
    ASSERT_EQ(l.placements.size(), 2);
    EXPECT_NE(l.placements[0].layout, l.placements[1].layout);
    // The big run makes its glyphs wider and the first line taller than a 72 px line.
    EXPECT_GT(l.glyphs[2].width, l.glyphs[0].width);
    EXPECT_GT(l.lineHeights[0], l.lineHeights[1] * 1.5);
    EXPECT_EQ(l.lineHeight, l.lineHeights[0]);
    EXPECT_EQ(l.glyphs[8].pos, 2);
}

TEST_F(TitleLayoutTest, HugeAndDegenerateInputsStayBounded)
{
    QElapsedTimer timer;
    timer.start();
    const QString longText(100000, QLatin1Char('W'));
    for (const QVariantMap &m : {QVariantMap{{"str", longText}, {"size", 12}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"mono", 1}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"wrap", 50}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"runs", oneRun(5, 50)}}}) {
        const TitleLayout l = layOut(styleOf(m));
        EXPECT_EQ(l.glyphs.size(), 100000);
    }
    // Linear in the text's length (about a second here); quadratic work would take minutes.
    EXPECT_LT(timer.elapsed(), 60000);
    for (const QVariant &size : {QVariant(0), QVariant(1e9), QVariant(-5), QVariant(qQNaN())}) {
        const TitleLayout l = layOut(styleOf({{"str", "Ab\nc"}, {"size", size}, {"wrap", 1e9}, {"linegap", -300}}));
        EXPECT_EQ(l.glyphs.size(), 3);
    }
    // Up to the largest drawable size the font engine scales faithfully.
    const TitleLayout small = layOut(styleOf({{"str", "Hi"}, {"size", 100}}));
    const TitleLayout large = layOut(styleOf({{"str", "Hi"}, {"size", maxTitlePixelSize}}));
    EXPECT_NEAR(large.glyphs[1].x + large.glyphs[1].width,
                (small.glyphs[1].x + small.glyphs[1].width) * maxTitlePixelSize / 100, maxTitlePixelSize / 50);
    EXPECT_TRUE(titleSizeDrawable(styleOf({{"size", maxTitlePixelSize}})));
    EXPECT_FALSE(titleSizeDrawable(styleOf({{"size", maxTitlePixelSize + 1}})));
    EXPECT_FALSE(titleSizeDrawable(styleOf({{"str", "ab"}, {"runs", oneRun(0, 1, {{"size", 1e9}})}})));
    // A family that does not exist is substituted, not refused.
    EXPECT_EQ(layOut(styleOf({{"str", "Ab"}, {"font", "No Such Family 123"}})).glyphs.size(), 2);
}
