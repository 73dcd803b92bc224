#include "text/titleimage.h"

#include "text/titlelayout.h"

#include "titletestapp.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace
{

class TitleImageTest : public TitleTest
{
};

constexpr int canvasW = 640;
constexpr int canvasH = 360;

QRectF inkBounds(const QImage &image, int threshold = 128)
{
    int l = image.width(), t = image.height(), r = -1, b = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > threshold) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    }
    return r < 0 ? QRectF() : QRectF(l, t, r - l + 1, b - t + 1);
}

bool near(QRgb p, const QColor &c, int tol = 8)
{
    return std::abs(qRed(p) - c.red()) <= tol && std::abs(qGreen(p) - c.green()) <= tol
        && std::abs(qBlue(p) - c.blue()) <= tol;
}

// Every inked pixel lies in the layout's own cells grown by outline, shadow and 2 px, and every
// non-blank cell holds ink.
void expectInkInCells(const TextStyle &style, const TitleImage &ti, const char *what)
{
    ASSERT_FALSE(ti.image.isNull()) << what;
    EXPECT_EQ(ti.image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(ti.rect.size(), QSizeF(ti.image.size()));
    EXPECT_EQ(ti.rect.left(), std::floor(ti.rect.left()));
    const double grow = style.outline + 2;
    QList<QRectF> cells;
    for (const QRectF &c : ti.glyphRects) {
        QRectF g = c.adjusted(-grow, -grow, grow, grow);
        cells.append(g);
        cells.append(g.translated(style.shadowx, style.shadowy));
    }
    int outside = 0;
    for (int y = 0; y < ti.image.height(); ++y) {
        for (int x = 0; x < ti.image.width(); ++x) {
            if (qAlpha(ti.image.pixel(x, y)) <= 128)
                continue;
            const QPointF at = ti.rect.topLeft() + QPointF(x + 0.5, y + 0.5);
            if (std::none_of(cells.begin(), cells.end(), [&](const QRectF &c) { return c.contains(at); }))
                ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << what;
    const QFont font = titleFont(style);
    const TitleLayout layout = layoutTitleText(style, font, QFontMetricsF(font), canvasW);
    ASSERT_EQ(layout.glyphs.size(), ti.glyphRects.size()) << what;
    for (int i = 0; i < layout.glyphs.size(); ++i) {
        if (layout.glyphs[i].text.trimmed().isEmpty())
            continue;
        const QRect cell = ti.glyphRects[i].translated(-ti.rect.topLeft()).toAlignedRect();
        const QRectF ink = inkBounds(ti.image.copy(cell));
        EXPECT_FALSE(ink.isNull()) << what << " glyph " << i;
    }
}

} // namespace

TEST_F(TitleImageTest, NullPictures)
{
    struct Case {
        QVariantMap map;
        int w, h;
    };
    const Case cases[] = {
        {{{"str", ""}}, canvasW, canvasH},
        {{{"str", "   \n "}}, canvasW, canvasH},
        {{{"str", "Hi"}}, 0, canvasH},
        {{{"str", "Hi"}}, canvasW, -1},
        {{{"str", "Hi"}, {"size", 1e9}}, canvasW, canvasH},
        {{{"str", "Hi"}, {"size", 3000}}, canvasW, canvasH},
        {{{"str", "Hi"}, {"runs", QVariantList{QVariantMap{{"from", 0}, {"len", 2}, {"hidden", 1}}}}}, canvasW, canvasH},
    };
    for (const Case &c : cases) {
        const TitleImage ti = renderTitleImage(styleOf(c.map), c.w, c.h);
        EXPECT_TRUE(ti.image.isNull()) << c.map.value("str").toString().toStdString() << " " << c.map.value("size").toDouble() << " " << ti.image.width() << "x" << ti.image.height();
        EXPECT_TRUE(ti.glyphRects.isEmpty());
    }
}

TEST_F(TitleImageTest, HugeTextsEndQuickly)
{
    QElapsedTimer timer;
    timer.start();
    const QString longText(100000, QLatin1Char('W'));
    for (const QVariantMap &m : {QVariantMap{{"str", longText}, {"size", 12}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"mono", 1}, {"outline", 2}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"wrap", 50}, {"underline", 1}},
                                 QVariantMap{{"str", longText}, {"size", 12}, {"fit", 80}},
                                 QVariantMap{{"str", longText}, {"size", 12},
                                             {"runs", QVariantList{QVariantMap{{"from", 5}, {"len", 50}, {"underline", 1}}}}}}) {
        EXPECT_TRUE(renderTitleImage(styleOf(m), canvasW, canvasH).image.isNull());
    }
    // Linear in the text's length (about a second each here); quadratic work would take minutes.
    EXPECT_LT(timer.elapsed(), 90000);
}

TEST_F(TitleImageTest, AtExactlyTwiceTheCanvasItIsDrawn)
{
    // The box grows the picture by whole pixels, so its width can be made even and the canvas
    // set to exactly half of it.
    for (double pad : {10.0, 11.0}) {
        const TextStyle s = styleOf({{"str", "Wide"}, {"boxopacity", 100}, {"boxpad", pad}});
        const TitleImage big = renderTitleImage(s, 4000, 4000);
        ASSERT_FALSE(big.image.isNull());
        const int w = big.image.width();
        if (w % 2)
            continue;
        EXPECT_FALSE(renderTitleImage(s, w / 2, 4000).image.isNull());
        EXPECT_TRUE(renderTitleImage(s, w / 2 - 1, 4000).image.isNull());
        return;
    }
    FAIL() << "no even width";
}

TEST_F(TitleImageTest, InkStaysInItsCells)
{
    const QVariantMap cases[] = {
        {{"str", "Title\nTwo"}},
        {{"str", "Out"}, {"outline", 6}, {"outlinecolor", "#ff0000"}},
        {{"str", "Shadow"}, {"shadowx", 8}, {"shadowy", -5}},
        {{"str", "10:59"}, {"mono", 1}, {"underline", 1}},
        {{"str", "V"}, {"vertical", 1}},
        {{"str", "ab cd\nef"}, {"runs", QVariantList{QVariantMap{{"from", 1}, {"len", 3}, {"size", 30}, {"color", "#00ff00"}}}}},
        {{"str", "Wrapped words in a row"}, {"wrap", 30}, {"align", "Right"}},
        {{"str", "xyz"}, {"tracking", 200}, {"italic", 1}, {"bold", 1}},
    };
    for (const QVariantMap &m : cases) {
        const TextStyle s = styleOf(m);
        expectInkInCells(s, renderTitleImage(s, canvasW, canvasH), m.value("str").toString().toUtf8().constData());
    }
}

TEST_F(TitleImageTest, ColourClasses)
{
    const QColor fill(255, 255, 255), ring(255, 0, 0);
    for (const double outline : {0.0, 5.0}) {
        const TextStyle s = styleOf({{"str", "OHO"}, {"size", 90}, {"outline", outline}, {"outlinecolor", "#ff0000"}});
        const TitleImage ti = renderTitleImage(s, canvasW, canvasH);
        ASSERT_FALSE(ti.image.isNull());
        int ringPixels = 0, fillPixels = 0;
        for (int y = 0; y < ti.image.height(); ++y) {
            for (int x = 0; x < ti.image.width(); ++x) {
                const QRgb p = ti.image.pixel(x, y);
                if (qAlpha(p) <= 128)
                    continue;
                ringPixels += near(p, ring, 40);
                fillPixels += near(p, fill, 8);
            }
        }
        EXPECT_EQ(ringPixels > 0, outline > 0) << outline;
        EXPECT_GT(fillPixels, 100) << outline;
    }
    // A bold condensed "I" overlaps itself in some fonts: the winding fill leaves no hole.
    const TextStyle bar = styleOf({{"str", "I"}, {"font", "Fira Sans Condensed"}, {"bold", 1}, {"size", 200}});
    const TitleImage bi = renderTitleImage(bar, canvasW, canvasH);
    ASSERT_FALSE(bi.image.isNull());
    const QRectF ink = inkBounds(bi.image);
    const QRgb centre = bi.image.pixel(int(ink.center().x()), int(ink.center().y()));
    EXPECT_EQ(qAlpha(centre), 255);
}

TEST_F(TitleImageTest, BoxIsInkPlusPad)
{
    const double pad = 12;
    const TextStyle text = styleOf({{"str", "Boxed"}, {"size", 60}});
    const TextStyle boxed = styleOf({{"str", "Boxed"}, {"size", 60}, {"boxopacity", 100}, {"boxpad", pad}, {"boxcolor", "#0000ff"}});
    const TitleImage t = renderTitleImage(text, canvasW, canvasH);
    const TitleImage b = renderTitleImage(boxed, canvasW, canvasH);
    ASSERT_FALSE(t.image.isNull());
    ASSERT_FALSE(b.image.isNull());
    const QRectF ink = inkBounds(t.image, 0).translated(t.rect.topLeft());
    // Box pixels: opaque blue.
    int l = b.image.width(), r = -1, top = b.image.height(), bottom = -1;
    for (int y = 0; y < b.image.height(); ++y) {
        for (int x = 0; x < b.image.width(); ++x) {
            const QRgb p = b.image.pixel(x, y);
            if (qAlpha(p) > 128 && near(p, QColor(0, 0, 255))) {
                l = std::min(l, x);
                r = std::max(r, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    const QRectF box = QRectF(l, top, r - l, bottom - top).translated(b.rect.topLeft());
    EXPECT_NEAR(box.left(), ink.left() - pad, 1.0);
    EXPECT_NEAR(box.right(), ink.right() + pad, 1.0);
    EXPECT_NEAR(box.top(), ink.top() - pad, 1.0);
    EXPECT_NEAR(box.bottom(), ink.bottom() + pad, 1.0);

    // The box-only copy draws the box and not one pixel of text, whatever the runs' colours.
    QVariantMap coloured{{"str", "Boxed"}, {"size", 60}, {"boxopacity", 100}, {"boxpad", pad}, {"boxcolor", "#0000ff"},
                         {"outline", 3}, {"shadowx", 4}, {"anim", QVariantMap{{"on", 1}}},
                         {"runs", QVariantList{QVariantMap{{"from", 0}, {"len", 2}, {"color", "#ff0000"}}}}};
    const TextStyle full = styleOf(coloured);
    const TextStyle only = boxOnlyCopy(full);
    EXPECT_EQ(only.key, full.key + "|BOXONLY");
    EXPECT_FALSE(only.hasGlyphEffects);
    EXPECT_FALSE(only.anim.enabled);
    const TitleImage o = renderTitleImage(only, canvasW, canvasH);
    ASSERT_FALSE(o.image.isNull());
    for (int y = 0; y < o.image.height(); ++y) {
        for (int x = 0; x < o.image.width(); ++x) {
            const QRgb p = o.image.pixel(x, y);
            if (qAlpha(p) > 0) {
                ASSERT_TRUE(near(p, QColor(0, 0, 255), 2)) << x << "," << y;
            }
        }
    }
}

TEST_F(TitleImageTest, LinesRunsAndGaps)
{
    const TitleImage one = renderTitleImage(styleOf({{"str", "AA"}}), canvasW, canvasH);
    const TitleImage two = renderTitleImage(styleOf({{"str", "AA\nBB"}}), canvasW, canvasH);
    ASSERT_FALSE(two.image.isNull());
    EXPECT_GT(two.image.height(), one.image.height() * 1.5);
    // Two bands of ink with an empty row between.
    bool sawGap = false, inkAfterGap = false, inkBefore = false;
    for (int y = 0; y < two.image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < two.image.width() && !ink; ++x)
            ink = qAlpha(two.image.pixel(x, y)) > 0;
        if (ink && !sawGap)
            inkBefore = true;
        else if (!ink && inkBefore)
            sawGap = true;
        else if (ink && sawGap)
            inkAfterGap = true;
    }
    EXPECT_TRUE(inkBefore && sawGap && inkAfterGap);

    // A run without a colour takes the title's; a hidden run leaves a gap of its own width.
    const QVariantList runs{QVariantMap{{"from", 0}, {"len", 1}, {"color", "#00ff00"}},
                            QVariantMap{{"from", 1}, {"len", 1}},
                            QVariantMap{{"from", 2}, {"len", 1}, {"hidden", 1}}};
    const TextStyle s = styleOf({{"str", "HHHH"}, {"color", "#ff00ff"}, {"runs", runs}, {"size", 80}});
    const TitleImage ti = renderTitleImage(s, canvasW, canvasH);
    ASSERT_EQ(ti.glyphRects.size(), 4);
    auto inkIn = [&](int i) { return inkBounds(ti.image.copy(ti.glyphRects[i].translated(-ti.rect.topLeft()).toAlignedRect())); };
    auto colourAt = [&](int i) {
        const QRectF c = ti.glyphRects[i].translated(-ti.rect.topLeft());
        const QRectF ink = inkIn(i);
        return QColor::fromRgba(ti.image.pixel(int(c.left() + ink.left() + 3), int(c.top() + ink.center().y())));
    };
    EXPECT_TRUE(near(colourAt(0).rgba(), QColor(0, 255, 0)));
    EXPECT_TRUE(near(colourAt(1).rgba(), QColor(255, 0, 255)));
    EXPECT_TRUE(inkBounds(ti.image.copy(ti.glyphRects[2].adjusted(2, 0, -2, 0).translated(-ti.rect.topLeft()).toAlignedRect())).isNull());
    EXPECT_FALSE(inkIn(3).isNull());
    EXPECT_NEAR(ti.glyphRects[3].left() - ti.glyphRects[2].left(), ti.glyphRects[2].width(), 0.5);
}

TEST_F(TitleImageTest, QuadPlacement)
{
    const QRectF rect(-101, -20, 202, 40);
    auto quad = [&](double x, double y, double rot) {
        return titleQuadNdc(styleOf({{"x", x}, {"y", y}, {"rot", rot}}), 1920, 1080, rect);
    };
    const TitleQuad a = quad(25, 50, 0), b = quad(75, 50, 0);
    EXPECT_FLOAT_EQ(b.left - a.left, 1.0f);
    EXPECT_FLOAT_EQ(b.pivotX - a.pivotX, 1.0f);
    const TitleQuad centre = quad(50, 50, 0);
    EXPECT_FLOAT_EQ(centre.pivotX, 0.0f);
    EXPECT_FLOAT_EQ(centre.pivotY, 0.0f);
    EXPECT_FLOAT_EQ(centre.cosine, 1.0f);
    EXPECT_FLOAT_EQ(centre.minusSine, 0.0f);
    EXPECT_FLOAT_EQ(centre.left, float(859.0 / 1920 * 2 - 1));
    EXPECT_FLOAT_EQ(centre.top, float(1 - 520.0 / 1080 * 2));
    EXPECT_FLOAT_EQ(centre.bottom, float(1 - 560.0 / 1080 * 2));
    const TitleQuad lower = quad(50, 60, 0);
    EXPECT_LT(lower.top, centre.top);
    EXPECT_LT(lower.pivotY, centre.pivotY);
    // Whole pixels at rot 0; the anchor does not move when turning.
    const TitleQuad odd = quad(33.3, 41.7, 0);
    const double px = (odd.left + 1) / 2 * 1920;
    EXPECT_NEAR(px, std::round(px), 1e-3);
    const TitleQuad odd0 = quad(33.3, 41.7, 100), turned = quad(33.3, 41.7, 100);
    EXPECT_FLOAT_EQ(turned.pivotX, odd.pivotX);
    EXPECT_FLOAT_EQ(turned.pivotY, odd.pivotY);
    EXPECT_NEAR(turned.cosine, std::cos(100 * 0.01745329252), 1e-6);
    EXPECT_NEAR(turned.minusSine, -std::sin(100 * 0.01745329252), 1e-6);
    EXPECT_FLOAT_EQ(odd0.left, turned.left);
    const TitleQuad none = titleQuadNdc(styleOf({}), 0, 1080, rect);
    EXPECT_FLOAT_EQ(none.left, -1.0f);
    EXPECT_FLOAT_EQ(none.bottom, -1.0f);
    EXPECT_FLOAT_EQ(titleQuadNdc(styleOf({}), 1920, 1080, QRectF()).right, 1.0f);
}
