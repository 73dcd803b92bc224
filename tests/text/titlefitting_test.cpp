#include "text/titlefitting.h"

#include "titletestapp.h"

#include <algorithm>

namespace
{

class TitleFittingTest : public TitleTest
{
};

double widest(const TextStyle &s, double w)
{
    const TitleLineWidths lw = titleLineWidths(s, w);
    return lw.widths.isEmpty() ? 0.0 : *std::max_element(lw.widths.begin(), lw.widths.end());
}

// A stacked lyric: one run per word, lines separated by line feeds.
QVariantMap stacked(const QStringList &lines, double stack)
{
    QString text;
    QVariantList runs;
    for (const QString &line : lines) {
        if (!text.isEmpty())
            text += '\n';
        runs.append(QVariantMap{{"from", text.size()}, {"len", line.size()}});
        text += line;
    }
    return {{"str", text}, {"runs", runs}, {"stack", stack}};
}

} // namespace

TEST_F(TitleFittingTest, FitScalesToTheShareOfTheWidth)
{
    const double W = 1920, H = 1080;
    struct Case {
        const char *text;
        double size;
        bool grows;
    };
    const Case cases[] = {{"Hi", 40, true}, {"A much longer line of title text than fits the width", 120, false}};
    for (const Case &c : cases) {
        const TextStyle s = styleOf({{"str", c.text}, {"size", c.size}, {"fit", 80}});
        const TextStyle f = fitTitleStyle(s, W, H);
        EXPECT_EQ(f.size > s.size, c.grows) << c.text;
        EXPECT_EQ(s.size, c.size); // the caller's record stays
        const double ink = widest(f, W);
        const TitleLineWidths lw = titleLineWidths(f, W);
        // Either 80 % of the width or the height of the room is met (the pixel size is whole).
        const bool widthMet = std::abs(ink - 0.8 * W) < 0.8 * W * 0.03;
        const bool heightMet = lw.totalHeight <= 0.85 * H + 1 && lw.totalHeight > 0.85 * H * 0.95;
        EXPECT_TRUE(widthMet || heightMet) << c.text << " ink " << ink << " height " << lw.totalHeight;
        EXPECT_LE(ink, 0.98 * W + 2);
    }
    // Anchored near the left edge a centred title may use only 2 * 10 %.
    const TextStyle nearEdge = fitTitleStyle(styleOf({{"str", "Hello world"}, {"fit", 80}, {"x", 10}}), W, H);
    EXPECT_LE(widest(nearEdge, W), 0.2 * 0.98 * W + 2);
    // Never below one pixel; off without a canvas or without "fit".
    const TextStyle tiny = fitTitleStyle(styleOf({{"str", std::string(3000, 'W').c_str()}, {"fit", 1}}), 100, 100);
    EXPECT_EQ(tiny.size, 1);
    EXPECT_EQ(fitTitleStyle(styleOf({{"str", "Hi"}, {"fit", 80}}), 0, 1080).size, 72);
    EXPECT_EQ(fitTitleStyle(styleOf({{"str", "Hi"}}), W, H).size, 72);
    EXPECT_EQ(fitTitleStyle(styleOf({{"str", "  "}, {"fit", 80}}), W, H).size, 72);
}

TEST_F(TitleFittingTest, ChainAndStackReplaceFit)
{
    const double W = 1920, H = 1080;
    QVariantMap chained = stacked({"one", "two words"}, 0);
    chained.insert("fit", 10);
    chained.insert("chain", QVariantMap{{"fill", 50}});
    const TextStyle c = fitTitleStyle(styleOf(chained), W, H);
    EXPECT_EQ(c.size, 72); // "fit" does not apply
    const TitleLineWidths lw = titleLineWidths(c, W);
    for (double w : lw.widths)
        EXPECT_NEAR(w, 0.5 * W, 0.5 * W * 0.03);
    // Without runs neither stack nor chain sizing happens; "fit" does.
    const TextStyle plain = fitTitleStyle(styleOf({{"str", "one"}, {"stack", 40}, {"fit", 50}}), W, H);
    EXPECT_NE(plain.size, 72);
    EXPECT_TRUE(plain.runs.isEmpty());
}

TEST_F(TitleFittingTest, StackedRowsShareOneWidth)
{
    const double W = 1920, H = 1080;
    const TextStyle s = styleOf(stacked({"sing along", "with all", "of us now"}, 30));
    const TextStyle f = fitTitleStyle(s, W, H);
    const TitleLineWidths lw = titleLineWidths(f, W);
    ASSERT_EQ(lw.widths.size(), 3);
    for (double w : lw.widths)
        EXPECT_NEAR(w, 0.3 * W, 0.3 * W * 0.03);
    EXPECT_EQ(f.size, s.size);
    EXPECT_EQ(f.wrap, 0);

    // A one-letter line is capped at 0.8 * stack percent of the width.
    const TextStyle one = fitTitleStyle(styleOf(stacked({"I", "am here"}, 30)), W, H);
    EXPECT_NEAR(one.runs[0].size, 0.8 * 0.3 * W, 1e-9);
}

TEST_F(TitleFittingTest, StackShrinksIntoItsRoom)
{
    const double W = 1920, H = 1080;
    const QStringList lines{"one", "two", "three", "four", "five", "six"};
    const TextStyle s = styleOf(stacked(lines, 30));
    const TextStyle f = fitTitleStyle(s, W, H);
    const TitleLineWidths lw = titleLineWidths(f, W);
    EXPECT_LE(lw.totalHeight, 0.85 * H + 1);
    // One factor for all runs: the widths stay equal to each other.
    for (double w : lw.widths)
        EXPECT_NEAR(w, lw.widths[0], lw.widths[0] * 0.04);
    EXPECT_LT(lw.widths[0], 0.3 * W * 0.97);

    // Wide rows fit the width as they are; turned a quarter they must fit the height too.
    const QStringList wide{"sing along with", "all of us now"};
    const TextStyle upright = fitTitleStyle(styleOf(stacked(wide, 60)), W, H);
    QVariantMap turned = stacked(wide, 60);
    turned.insert("turn", 1);
    const TextStyle t = fitTitleStyle(styleOf(turned), W, H);
    EXPECT_LT(t.runs[0].size, upright.runs[0].size * 0.9);
    const TitleLineWidths uw = titleLineWidths(upright, W);
    EXPECT_NEAR(uw.widths[0], 0.6 * W, 0.6 * W * 0.03);
    const TitleLineWidths tw = titleLineWidths(t, W);
    EXPECT_LE(*std::max_element(tw.widths.begin(), tw.widths.end()), 0.85 * H * 1.02);
    for (const TitleRun &r : t.runs)
        EXPECT_GE(r.size, 1);
}
