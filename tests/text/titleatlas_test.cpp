#include "text/titleatlas.h"

#include "text/titleimage.h"
#include "text/titlelayout.h"

#include "titletestapp.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

class TitleAtlasTest : public TitleTest
{
};

constexpr int canvasW = 640;
constexpr int canvasH = 360;

QList<QRect> usedRects(const TitleAtlas &atlas)
{
    QList<QRect> rects;
    for (const TitleGlyph &g : atlas.glyphs) {
        for (const QRect &r : {g.shadow, g.outline, g.fill})
            if (!r.isEmpty())
                rects.append(r);
        for (const TitleBlurLevel &l : g.levels)
            for (const QRect &r : {l.shadow, l.outline, l.fill})
                if (!r.isEmpty())
                    rects.append(r);
    }
    return rects;
}

// Every layer image lies inside the raster, and a one pixel gap keeps it apart from every other.
void expectPackedApart(const TitleAtlas &atlas)
{
    const QList<QRect> rects = usedRects(atlas);
    const QRect raster(QPoint(0, 0), atlas.raster.size());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(raster.contains(rects[i])) << i;
        for (qsizetype j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].adjusted(0, 0, 1, 1).intersects(rects[j])) << i << " " << j;
    }
}

// The layers drawn at their boxes as the quads at rest draw them (all shadows, then all
// outlines, then all fills), on the whole image's area.
QImage composeLayers(const TitleAtlas &atlas, const QRectF &area)
{
    QImage out(area.size().toSize(), QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    for (int layer = 0; layer < 3; ++layer) {
        for (const TitleGlyph &g : atlas.glyphs) {
            const QRect r = layer == 0 ? g.shadow : layer == 1 ? g.outline : g.fill;
            if (!r.isEmpty())
                p.drawImage(g.box.topLeft() - area.topLeft(), atlas.raster.copy(r));
        }
    }
    p.end();
    return out.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

TEST_F(TitleAtlasTest, NothingToDrawGivesAnEmptyAtlas)
{
    struct Case {
        QVariantMap map;
        int w, h;
    };
    const Case cases[] = {
        {{{"str", ""}}, canvasW, canvasH},
        {{{"str", "   \n "}}, canvasW, canvasH},
        {{{"str", "Hi"}}, 0, canvasH},
        {{{"str", "Hi"}}, canvasW, -3},
        {{{"str", "Hi"}, {"size", 1e9}}, canvasW, canvasH},
    };
    for (const Case &c : cases) {
        const TitleAtlas a = renderTitleAtlas(styleOf(c.map), c.w, c.h);
        EXPECT_TRUE(a.raster.isNull()) << c.map.value("str").toString().toStdString();
        EXPECT_TRUE(a.glyphs.isEmpty());
        EXPECT_EQ(a.blurLevels, 0);
    }
}

TEST_F(TitleAtlasTest, UnitIndicesOfEveryGlyph)
{
    const TitleAtlas a = renderTitleAtlas(styleOf({{"str", "ab  c\nde f"}}), canvasW, canvasH);
    ASSERT_FALSE(a.raster.isNull());
    EXPECT_EQ(a.raster.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(a.canvasW, canvasW);
    EXPECT_EQ(a.canvasH, canvasH);
    struct Row {
        const char *text;
        int noSpaces, word, line;
        bool blank;
    };
    const Row rows[] = {
        {"a", 0, 0, 0, false}, {"b", 1, 0, 0, false}, {" ", -1, -1, 0, true}, {" ", -1, -1, 0, true},
        {"c", 2, 1, 0, false}, {"d", 3, 2, 1, false}, {"e", 4, 2, 1, false}, {" ", -1, -1, 1, true},
        {"f", 5, 3, 1, false},
    };
    ASSERT_EQ(a.glyphs.size(), std::size(rows));
    for (int i = 0; i < a.glyphs.size(); ++i) {
        const TitleGlyph &g = a.glyphs[i];
        EXPECT_EQ(g.text, QString::fromUtf8(rows[i].text)) << i;
        EXPECT_EQ(g.charIndex, i);
        EXPECT_EQ(g.indexNoSpaces, rows[i].noSpaces) << i;
        EXPECT_EQ(g.wordIndex, rows[i].word) << i;
        EXPECT_EQ(g.lineIndex, rows[i].line) << i;
        EXPECT_EQ(g.blank, rows[i].blank) << i;
        EXPECT_TRUE(g.levels.isEmpty());
        if (g.blank) {
            EXPECT_EQ(g.box, g.cell) << i;
            EXPECT_TRUE(g.fill.isEmpty() && g.outline.isEmpty() && g.shadow.isEmpty()) << i;
        } else {
            EXPECT_FALSE(g.fill.isEmpty()) << i;
            EXPECT_TRUE(g.outline.isEmpty() && g.shadow.isEmpty()) << i;
            EXPECT_EQ(g.box, g.box.toAlignedRect()) << i;
            EXPECT_EQ(g.fill.size(), g.box.size().toSize()) << i;
        }
    }
    expectPackedApart(a);
}

TEST_F(TitleAtlasTest, GlyphsAtRestDrawTheWholeTitle)
{
    const QVariantMap cases[] = {
        {{"str", "Title\nTwo"}},
        {{"str", "AVATAR Wave"}, {"align", "Left"}},
        {{"str", "10:59"}, {"mono", 1}, {"underline", 1}},
        {{"str", "Vert"}, {"vertical", 1}},
        {{"str", "ab cd\nef"}, {"runs", QVariantList{QVariantMap{{"from", 1}, {"len", 3}, {"size", 30}}}}},
        {{"str", "Wrapped words in a row"}, {"wrap", 30}, {"align", "Right"}, {"tracking", 120}},
        {{"str", "Deep"}, {"outline", 5}, {"shadowx", 9}, {"shadowy", -7}, {"size", 60}},
    };
    for (const QVariantMap &m : cases) {
        const std::string what = m.value("str").toString().toStdString();
        const TextStyle s = styleOf(m);
        const TitleImage whole = renderTitleImage(s, canvasW, canvasH);
        const TitleAtlas a = renderTitleAtlas(s, canvasW, canvasH);
        ASSERT_FALSE(whole.image.isNull()) << what;
        ASSERT_FALSE(a.raster.isNull()) << what;
        ASSERT_EQ(a.glyphs.size(), whole.glyphRects.size()) << what;
        for (int i = 0; i < a.glyphs.size(); ++i)
            EXPECT_EQ(a.glyphs[i].cell, whole.glyphRects[i]) << what << " " << i;
        QRectF area = whole.rect;
        for (const TitleGlyph &g : a.glyphs)
            area = area.united(g.box);
        const QImage pieces = composeLayers(a, area);
        QImage reference(area.size().toSize(), QImage::Format_RGBA8888);
        reference.fill(Qt::transparent);
        {
            QPainter p(&reference);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(whole.rect.topLeft() - area.topLeft(), whole.image);
        }
        // Antialiased edges differ where neighbouring glyphs meet; the ink itself must agree.
        qint64 ink = 0, mismatched = 0;
        for (int y = 0; y < reference.height(); ++y) {
            for (int x = 0; x < reference.width(); ++x) {
                const int ra = qAlpha(reference.pixel(x, y));
                const int pa = qAlpha(pieces.pixel(x, y));
                ink += ra > 128;
                mismatched += std::abs(ra - pa) > 128;
            }
        }
        EXPECT_GT(ink, 50) << what;
        EXPECT_LE(mismatched, ink / 50) << what << " ink " << ink;
        expectPackedApart(a);
    }
}

TEST_F(TitleAtlasTest, LayersExistOnlyWhenTheStyleAsksForThem)
{
    const QColor ring(255, 0, 0), shade(0, 0, 255), fill(0, 255, 0);
    for (const double outline : {0.0, 4.0}) {
        for (const double shadow : {0.0, 6.0}) {
            const TextStyle s = styleOf({{"str", "OH"}, {"size", 80}, {"color", "#00ff00"}, {"outline", outline},
                                         {"outlinecolor", "#ff0000"}, {"shadowx", shadow}, {"shadowy", shadow},
                                         {"shadowcolor", "#0000ff"}});
            const TitleAtlas a = renderTitleAtlas(s, canvasW, canvasH);
            ASSERT_EQ(a.glyphs.size(), 2);
            for (const TitleGlyph &g : a.glyphs) {
                EXPECT_EQ(!g.outline.isEmpty(), outline > 0);
                EXPECT_EQ(!g.shadow.isEmpty(), shadow > 0);
                const QRect layers[3] = {g.shadow, g.outline, g.fill};
                const QColor colours[3] = {shade, ring, fill};
                for (int l = 0; l < 3; ++l) {
                    if (layers[l].isEmpty())
                        continue;
                    EXPECT_EQ(layers[l].size(), g.fill.size());
                    const QImage img = a.raster.copy(layers[l]);
                    int opaque = 0, wrong = 0;
                    for (int y = 0; y < img.height(); ++y) {
                        for (int x = 0; x < img.width(); ++x) {
                            const QRgb p = img.pixel(x, y);
                            if (qAlpha(p) < 250)
                                continue;
                            ++opaque;
                            wrong += QColor(p).rgb() != colours[l].rgb();
                        }
                    }
                    EXPECT_GT(opaque, 20) << l;
                    EXPECT_EQ(wrong, 0) << l;
                }
                // The box holds the ink grown by outline and shadow and 2 px.
                if (shadow > 0) {
                    EXPECT_GE(g.box.width(), g.cell.width() * 0.3 + shadow);
                }
            }
            expectPackedApart(a);
        }
    }
}

TEST_F(TitleAtlasTest, AnimatorWithoutBlurBuildsTheSameAtlas)
{
    const QVariantMap plain{{"str", "Same text"}, {"outline", 2}};
    QVariantMap animated = plain;
    animated.insert("anim", QVariantMap{{"on", 1}, {"opacity", 0}, {"posY", 40}});
    const TitleAtlas a = renderTitleAtlas(styleOf(plain), canvasW, canvasH);
    const TitleAtlas b = renderTitleAtlas(styleOf(animated), canvasW, canvasH);
    EXPECT_EQ(b.blurLevels, 0);
    EXPECT_EQ(a.raster, b.raster);
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (int i = 0; i < a.glyphs.size(); ++i) {
        EXPECT_EQ(a.glyphs[i].box, b.glyphs[i].box);
        EXPECT_EQ(a.glyphs[i].fill, b.glyphs[i].fill);
        EXPECT_EQ(a.glyphs[i].outline, b.glyphs[i].outline);
    }
}

TEST_F(TitleAtlasTest, BlurredCopiesForEveryLevel)
{
    const TextStyle s = styleOf({{"str", "Go on"}, {"size", 60}, {"outline", 2},
                                 {"anim", QVariantMap{{"on", 1}, {"blurX", 184}, {"blurY", 277}}}});
    EXPECT_EQ(s.blurLevelCount(), 27);
    const TitleAtlas a = renderTitleAtlas(s, canvasW, canvasH);
    ASSERT_FALSE(a.raster.isNull());
    EXPECT_EQ(a.blurLevels, 27);
    for (const TitleGlyph &g : a.glyphs) {
        ASSERT_EQ(g.levels.size(), 27);
        for (int k = 0; k < 27; ++k) {
            const TitleBlurLevel &l = g.levels[k];
            EXPECT_EQ(l.fill.isEmpty(), g.blank) << k;
            EXPECT_EQ(l.outline.isEmpty(), g.blank) << k;
            EXPECT_TRUE(l.shadow.isEmpty());
            if (g.blank)
                continue;
            // The copy covers the sharp box plus the blur's margin, and its ink is spread out.
            EXPECT_TRUE(l.box.contains(g.box)) << k;
            EXPECT_EQ(l.fill.size(), l.outline.size());
        }
        if (g.blank)
            continue;
        // Level 0 is nearly sharp; the last level has no opaque pixel left.
        const QImage last = a.raster.copy(g.levels.last().fill);
        int maxAlpha = 0;
        for (int y = 0; y < last.height(); ++y)
            for (int x = 0; x < last.width(); ++x)
                maxAlpha = std::max(maxAlpha, qAlpha(last.pixel(x, y)));
        EXPECT_LT(maxAlpha, 128);
        EXPECT_GT(maxAlpha, 0);
    }
    expectPackedApart(a);
}

TEST_F(TitleAtlasTest, BlurredCopiesMatchAGaussianOfTheGlyph)
{
    // A bar blurred by the pyramid compares with a direct gaussian of the sharp picture.
    const TextStyle s = styleOf({{"str", "I"}, {"size", 120}, {"anim", QVariantMap{{"on", 1}, {"blurX", 24}, {"blurY", 24}}}});
    const TitleAtlas a = renderTitleAtlas(s, canvasW, canvasH);
    ASSERT_EQ(a.glyphs.size(), 1);
    const TitleGlyph &g = a.glyphs[0];
    ASSERT_EQ(g.levels.size(), a.blurLevels);
    const int k = a.blurLevels - 1; // sigma 2^(k/4) title pixels
    const double sigma = std::pow(2.0, k / 4.0);
    const QImage sharp = a.raster.copy(g.fill);
    const int margin = 40;
    const int w = sharp.width() + 2 * margin, h = sharp.height() + 2 * margin;
    std::vector<float> plane(size_t(w) * size_t(h), 0.0f);
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x)
            plane[size_t(y + margin) * size_t(w) + size_t(x + margin)] = qAlpha(sharp.pixel(x, y)) / 255.0f;
    // Sixteen passes of sigma/4 add up to sigma, each well inside the 6-sample radius.
    for (int i = 0; i < 16; ++i)
        gaussianBlurFloat(plane, w, h, sigma / 4.0);
    const TitleBlurLevel &level = g.levels[k];
    const QImage blurred = a.raster.copy(level.fill);
    double err = 0.0, spreadErr = 0.0;
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QPointF at(g.box.left() - margin + x + 0.5, g.box.top() - margin + y + 0.5);
            double v = 0.0;
            if (level.box.contains(at)) {
                const int bx = int((at.x() - level.box.left()) / level.box.width() * blurred.width());
                const int by = int((at.y() - level.box.top()) / level.box.height() * blurred.height());
                v = qAlpha(blurred.pixel(std::min(bx, blurred.width() - 1), std::min(by, blurred.height() - 1))) / 255.0;
            }
            const double ref = plane[size_t(y) * size_t(w) + size_t(x)];
            err += std::abs(v - ref);
            const int sx = x - margin, sy = y - margin;
            const double s0 = sx >= 0 && sy >= 0 && sx < sharp.width() && sy < sharp.height()
                                  ? qAlpha(sharp.pixel(sx, sy)) / 255.0
                                  : 0.0;
            spreadErr += std::abs(s0 - ref);
            ++n;
        }
    }
    EXPECT_LT(err / n, 0.5 * spreadErr / n) << err / n << " vs sharp " << spreadErr / n;
}

TEST_F(TitleAtlasTest, TooBigForOneTextureIsDrawnSmaller)
{
    const TextStyle s = styleOf({{"str", "I"}, {"size", 12000}});
    const TitleAtlas a = renderTitleAtlas(s, 20000, 20000);
    ASSERT_FALSE(a.raster.isNull());
    EXPECT_LE(a.raster.width(), 8192);
    EXPECT_LE(a.raster.height(), 8192);
    ASSERT_EQ(a.glyphs.size(), 1);
    const TitleGlyph &g = a.glyphs[0];
    // The quads still cover the full-size box: only the raster is scaled.
    EXPECT_GT(g.box.height(), 8192);
    EXPECT_LT(g.fill.height(), g.box.height());
    EXPECT_NEAR(double(g.fill.height()) / g.box.height(), double(g.fill.width()) / g.box.width(), 0.01);
}

TEST_F(TitleAtlasTest, OversizedBuildFailsWithoutBlurAndDropsBlurFirst)
{
    const TextStyle sharp = styleOf({{"str", "I"}, {"size", 12000}});
    bool failed = false;
    const TitleAtlas a = buildTitleAtlas(sharp, 20000, 20000, 1.0, failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(a.raster.isNull());
    EXPECT_TRUE(a.glyphs.isEmpty());

    // The sharp glyph fits one texture, its full-size blurred copies do not.
    const TextStyle blurred = styleOf({{"str", "I"}, {"size", 9000},
                                       {"anim", QVariantMap{{"on", 1}, {"blurX", 184}, {"blurY", 277}}}});
    const TitleAtlas b = buildTitleAtlas(blurred, 20000, 20000, 1.0, failed);
    EXPECT_FALSE(failed);
    ASSERT_FALSE(b.raster.isNull());
    EXPECT_LE(b.raster.width(), 8192);
    EXPECT_LE(b.raster.height(), 8192);
    EXPECT_EQ(b.blurLevels, 0);
    ASSERT_EQ(b.glyphs.size(), 1);
    EXPECT_TRUE(b.glyphs[0].levels.isEmpty());
    EXPECT_FALSE(b.glyphs[0].fill.isEmpty());
}

TEST_F(TitleAtlasTest, DownsampleWeighsPartialPixels)
{
    struct Case {
        std::vector<float> in;
        int w, h;
        double factor;
        std::vector<float> out;
        int outW, outH;
    };
    // A box reaching past the plane's edge still divides by the whole factor.
    const Case cases[] = {
        {{1, 2, 3, 4, 1, 2, 3, 4}, 4, 2, 2.0, {1.5f, 3.5f}, 2, 1},
        {{1, 2, 3, 4}, 4, 1, 1.5, {8.0f / 9.0f, 16.0f / 9.0f, 16.0f / 9.0f}, 3, 1},
        {{1, 2, 3, 4}, 2, 2, 2.0, {2.5f}, 1, 1},
        {{6}, 1, 1, 3.0, {2.0f / 3.0f}, 1, 1},
        {{1, 1, 1, 1, 1, 1}, 1, 6, 4.0, {0.25f, 0.125f}, 1, 2},
    };
    for (const Case &c : cases) {
        int ow = 0, oh = 0;
        const std::vector<float> out = downsampleBox(c.in, c.w, c.h, c.factor, ow, oh);
        EXPECT_EQ(ow, c.outW);
        EXPECT_EQ(oh, c.outH);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.factor << " " << i;
    }
}

TEST_F(TitleAtlasTest, GaussianKeepsMassInsideAndLosesItAtBorders)
{
    const int n = 21;
    std::vector<float> centre(n * n, 0.0f);
    centre[10 * n + 10] = 1.0f;
    gaussianBlurFloat(centre, n, n, 1.5);
    double sum = 0.0;
    for (float v : centre)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_FLOAT_EQ(centre[10 * n + 9], centre[10 * n + 11]);
    EXPECT_FLOAT_EQ(centre[9 * n + 10], centre[10 * n + 9]);
    // Radius is capped at 6 samples, whatever sigma says.
    std::vector<float> wide(n, 0.0f);
    wide[10] = 1.0f;
    gaussianBlurFloat(wide, n, 1, 10.0);
    EXPECT_EQ(wide[3], 0.0f);
    EXPECT_GT(wide[4], 0.0f);
    // At the border the weights are not renormalised: mass leaves the plane.
    std::vector<float> edge(n * n, 0.0f);
    edge[0] = 1.0f;
    gaussianBlurFloat(edge, n, n, 1.5);
    sum = 0.0;
    for (float v : edge)
        sum += v;
    EXPECT_LT(sum, 0.5);
}

// A long line costs more than linear time (each glyph asks the line's layout for its runs), so
// the case stays at a size the render worker finishes in a few seconds.
TEST_F(TitleAtlasTest, HugeTextEndsInOneTexture)
{
    const QString longText(25000, QLatin1Char('W'));
    const TitleAtlas a = renderTitleAtlas(styleOf({{"str", longText}, {"size", 12}, {"outline", 1}}), canvasW, canvasH);
    ASSERT_FALSE(a.raster.isNull());
    EXPECT_LE(a.raster.width(), 8192);
    EXPECT_LE(a.raster.height(), 8192);
    EXPECT_EQ(a.glyphs.size(), 25000);
}
