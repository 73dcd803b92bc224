#include "diagnostics/countdownfixtures.h"
#include "diagnostics/lyriccomposefixtures.h"
#include "diagnostics/titlecheckfixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TEST(TitleCheckFixtures, AlphaDifferenceIsRelativeToTheFirstMap)
{
    const struct {
        std::vector<float> a;
        std::vector<float> b;
        double want;
    } cases[] = {
        {{}, {}, 1.0},                             // nothing to compare with
        {{0, 0, 0}, {1, 1, 1}, 1.0},               // an all-transparent reference says nothing
        {{1, 0.5, 0}, {1, 0.5, 0}, 0.0},           // the same
        {{1, 1, 0, 0}, {0.5, 1, 0.5, 0}, 1.0 / 2}, // off by 0.5 twice of 2
        {{1, 1}, {1}, 0.5},                        // a shorter map reads 0 beyond its end
    };
    for (const auto &c : cases) {
        AlphaMap a{int(c.a.size()), 1, c.a};
        AlphaMap b{int(c.b.size()), 1, c.b};
        EXPECT_DOUBLE_EQ(relativeAlphaDiff(a, b), c.want);
    }
}

TEST(TitleCheckFixtures, AGlyphWithoutAFillQuadGivesTheNeutralQuad)
{
    TitleGlyphQuadLists lists;
    TitleGlyphQuad fill;
    fill.glyph = 2;
    fill.uLeft = 0.25f;
    lists[2].append(fill);
    TitleGlyphQuad outline;
    outline.glyph = 4;
    lists[1].append(outline);
    EXPECT_EQ(quadOfGlyph(lists, 2).uLeft, 0.25f);
    for (const int skipped : {4, 0, -1}) {
        const TitleGlyphQuad none = quadOfGlyph(lists, skipped);
        EXPECT_EQ(none.glyph, -1);
        EXPECT_EQ(none.x[0], 0.0f);
        EXPECT_EQ(none.uLeft, 0.0f);
        EXPECT_EQ(none.uRight, 1.0f);
        EXPECT_EQ(none.vBottom, 1.0f);
        EXPECT_EQ(none.alpha, 1.0f);
    }
}

TEST(TitleCheckFixtures, VisibilityIsJudgedOverInkedGlyphsOnly)
{
    TitleAtlas atlas;
    for (const bool blank : {false, true, false}) {
        TitleGlyph g;
        g.blank = blank;
        atlas.glyphs.append(g);
    }
    QList<GlyphAnimState> states(3);
    states[1].opacity = 0; // the blank glyph does not count
    EXPECT_TRUE(glyphsVisibleAre(atlas, states, true));
    states[2].opacity = 50; // not above 50
    EXPECT_FALSE(glyphsVisibleAre(atlas, states, true));
    EXPECT_FALSE(glyphVisible(states, 2));
    EXPECT_FALSE(glyphVisible(states, 3)); // outside the list
    states[0].opacity = 10;
    EXPECT_TRUE(glyphsVisibleAre(atlas, states, false));
    EXPECT_TRUE(glyphsVisibleAre(TitleAtlas(), {}, true));
    EXPECT_TRUE(glyphsVisibleAre(TitleAtlas(), {}, false));
}

TEST(TitleCheckFixtures, TheQuadPivotTurnLeavesThePivotAndTurnsClockwise)
{
    TitleQuad quad;
    quad.cosine = 0.0f; // 90 degrees
    quad.minusSine = -1.0f;
    quad.pivotX = 0.0f;
    quad.pivotY = 0.0f;
    const QPointF pivot = rotateAboutQuadPivot(quad, 960, 540);
    EXPECT_NEAR(pivot.x(), 960, 1e-3);
    EXPECT_NEAR(pivot.y(), 540, 1e-3);
    // 100 px right of the centre turns to 100 px below it on screen.
    const QPointF turned = rotateAboutQuadPivot(quad, 1060, 540);
    EXPECT_NEAR(turned.x(), 960, 1e-3);
    EXPECT_NEAR(turned.y(), 640, 1e-3);
    EXPECT_DOUBLE_EQ(ndcToPixelX(-1), 0);
    EXPECT_DOUBLE_EQ(ndcToPixelY(-1), 1080);
}

TEST(TitleCheckFixtures, ChainTextsAreValidJsonWithTheirNumbers)
{
    const struct {
        QString json;
        double duration;
        QString format;
    } cases[] = {
        {countdownChainJson(0, "MM:SS", "Arial", 120), 0, "MM:SS"},
        {countdownChainJson(3725, "HH:MM:SS", "", 72), 3725, "HH:MM:SS"},
        {countdownChainJson(0.75, "SS.t", "", 72), 0.75, "SS.t"},
        {countdownChainWith(",\"tracking\":{\"v\":300}"), 10, "MM:SS"},
    };
    for (const auto &c : cases) {
        QJsonParseError error;
        const QJsonArray chain = QJsonDocument::fromJson(c.json.toUtf8(), &error).array();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.json.toStdString();
        const QJsonObject params = chain.at(0).toObject().value("params").toObject();
        EXPECT_EQ(chain.at(0).toObject().value("type").toString(), "countdown");
        EXPECT_DOUBLE_EQ(params.value("duration").toObject().value("v").toDouble(), c.duration);
        EXPECT_EQ(params.value("format").toObject().value("v").toString(), c.format);
    }
    EXPECT_EQ(QJsonDocument::fromJson(countdownChainWith(",\"tracking\":{\"v\":300}").toUtf8())
                  .array()
                  .at(0)["params"]["tracking"]["v"]
                  .toInt(),
              300);
}

TEST(LyricComposeFixtures, StringLiteralsAndAnglesAndRuns)
{
    EXPECT_EQ(jsonStringLiteral("[[\"a\",1]]"), "\"[[\\\"a\\\",1]]\"");
    EXPECT_EQ(jsonStringLiteral("line\nnext"), "\"line\\nnext\"");
    const struct {
        double in;
        double out;
    } angles[] = {{0, 0}, {190, -170}, {-190, 170}, {360, 0}, {-90, -90}, {540, 180}, {-540, -180}};
    for (const auto &a : angles)
        EXPECT_DOUBLE_EQ(wrapDegrees(a.in), a.out) << a.in;

    const QVariantMap record{{"str", "So\nSo go"},
                             {"runs", QVariantList{QVariantMap{{"from", 0}, {"len", 2}},
                                                   QVariantMap{{"from", 3.0}, {"len", 2}}}}};
    EXPECT_EQ(titleTextOf(record), "So|So go");
    EXPECT_EQ(runStartingAt(record, 3).value("len").toInt(), 2);
    EXPECT_TRUE(runStartingAt(record, 1).isEmpty());
    EXPECT_TRUE(runStartingAt(QVariantMap(), 0).isEmpty());
}

TEST(LyricComposeFixtures, OpaqueFillIsInkOverItsBoundingBox)
{
    QImage img(10, 10, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    EXPECT_EQ(opaquePixelCount(img), 0);
    EXPECT_EQ(opaqueFillRatio(img), 0.0);
    EXPECT_EQ(opaqueFillRatio(QImage()), 0.0);
    for (int x = 2; x < 6; ++x)
        for (int y = 3; y < 5; ++y)
            img.setPixelColor(x, y, QColor(255, 255, 255, 200));
    img.setPixelColor(9, 9, QColor(255, 255, 255, 128)); // not above 128
    EXPECT_EQ(opaquePixelCount(img), 8);
    EXPECT_DOUBLE_EQ(opaqueFillRatio(img), 1.0);
    img.setPixelColor(2, 4, Qt::transparent); // a hole
    EXPECT_DOUBLE_EQ(opaqueFillRatio(img), 7.0 / 8.0);
}
