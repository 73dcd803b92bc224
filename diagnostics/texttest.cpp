#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/titlecheckfixtures.h"

#include "text/titlekeys.h"

#include <QElapsedTimer>
#include <QTransform>

#include <cmath>

namespace
{

QImage argb(const QImage &image)
{
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

bool inkAt(const QImage &img, int x, int y)
{
    return qAlpha(reinterpret_cast<const QRgb *>(img.constScanLine(y))[x]) > 8;
}

int countInkBands(const QImage &image)
{
    const QImage img = argb(image);
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x)
            ink = inkAt(img, x, y);
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

QRect inkBounds(const QImage &image)
{
    const QImage img = argb(image);
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (inkAt(img, x, y)) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

int countColourPixels(const QImage &image, QRgb colour, int tolerance)
{
    const QImage img = argb(image);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = row[x];
            n += qAlpha(p) >= 200 && std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                 std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                 std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    }
    return n;
}

QString text(const char32_t *chars, int n)
{
    return QString::fromUcs4(chars, n);
}

} // namespace

// Checks the whole-title rasteriser and the title cache key: lines, wrapping, outline, backing,
// placement and rotation of the quad, vertical columns, what enters the key and its escapes.
int zmRunTextTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("texttest"), failures);
    const auto small = [](const QVariantMap &overrides) {
        return textCheckImage(textCheckStyle(overrides));
    };
    const QString s = QStringLiteral("str");

    const QImage one = small({});
    const QImage two = small({{s, QStringLiteral("AA\nBB")}});
    claim(!one.isNull() && !two.isNull(), QStringLiteral("SETUP: both images rasterised"));
    claim(countInkBands(one) == 1,
          QStringLiteral(
              "one line stays ONE band of ink (the negative half of the multiline claim)"));
    claim(countInkBands(two) == 2,
          QStringLiteral("a string with \\n really becomes TWO separated lines"));
    claim(inkBounds(one).height() < inkBounds(two).height(),
          QStringLiteral("two lines are taller than one - the block grew, the glyphs did not"));

    const QVariantMap longLine = {{s, QStringLiteral("HEAD OF INTERNATIONAL PARTNERSHIPS")},
                                  {QStringLiteral("size"), 48.0}};
    QVariantMap wrapped = longLine;
    wrapped.insert(QStringLiteral("wrap"), 40.0);
    claim(countInkBands(small(longLine)) == 1,
          QStringLiteral("without a wrap width the long line stays one line"));
    claim(countInkBands(small(wrapped)) >= 2,
          QStringLiteral("with a wrap width the same line wraps into several"));

    const QImage outlined = small({{QStringLiteral("outline"), 8.0},
                                   {QStringLiteral("outlinecolor"), QStringLiteral("#ff0000")}});
    claim(countColourPixels(one, qRgb(255, 0, 0), 24) == 0,
          QStringLiteral("with no outline there is not a single outline-coloured pixel"));
    claim(countColourPixels(outlined, qRgb(255, 0, 0), 24) > 100,
          QStringLiteral("the outline really paints a ring of its own colour around the glyphs"));
    claim(countColourPixels(outlined, qRgb(255, 255, 255), 24) > 100,
          QStringLiteral(
              "and the fill survives the outline - the glyph is not eaten by its own ring"));

    const QImage backed = small({{QStringLiteral("boxopacity"), 100.0},
                                 {QStringLiteral("boxcolor"), QStringLiteral("#0000ff")},
                                 {QStringLiteral("boxpad"), 24.0}});
    claim(countColourPixels(backed, qRgb(0, 0, 255), 24) > 1000,
          QStringLiteral("the backing fills a solid area of its own colour"));
    claim(
        inkBounds(one).width() + 30 < inkBounds(backed).width() &&
            inkBounds(one).height() + 30 < inkBounds(backed).height(),
        QStringLiteral(
            "the backing is WIDER than the text by its padding - it is a plate, not a highlight"));

    const TextStyle base = textCheckStyle();
    const QRectF rect = renderTitleImage(base, 960, 540).rect;
    const auto quadOf = [&](const QVariantMap &overrides) {
        return titleQuadNdc(textCheckStyle(overrides), 960, 540, rect);
    };
    const TitleQuad baseQuad = titleQuadNdc(base, 960, 540, rect);
    const TitleQuad x25 = quadOf({{QStringLiteral("x"), 25.0}});
    const TitleQuad x75 = quadOf({{QStringLiteral("x"), 75.0}});
    claim(x75.left - x25.left > 0.9f && x75.pivotX - x25.pivotX > 0.9f,
          QStringLiteral("Pos X moves the quad right, pivot included (NDC 25% -> 75% = +1.0)"));
    const TitleQuad y80 = quadOf({{QStringLiteral("y"), 80.0}});
    claim(baseQuad.top - y80.top > 0.5f,
          QStringLiteral("Pos Y moves it down (NDC Y points up, so 'down' means a smaller value)"));
    claim(std::abs(baseQuad.pivotX) < 1e-5f && std::abs(baseQuad.pivotY) < 1e-5f,
          QStringLiteral("at 50/50 the pivot is the centre of the canvas"));
    const TitleQuad turned = quadOf({{QStringLiteral("rot"), 30.0}});
    QTransform t;
    t.rotate(30);
    const QPointF qt = t.map(QPointF(100, 0));
    const double qx = 100.0 * turned.cosine;
    const double qy = -100.0 * turned.minusSine;
    qInfo("[texttest]   rotation probe: Qt maps (100,0) -> (%.1f, %.1f); the quad sends it to "
          "(%.1f, %.1f)",
          qt.x(), qt.y(), qx, qy);
    claim(
        std::abs(qt.x() - qx) < 0.5 && std::abs(qt.y() - qy) < 0.5,
        QStringLiteral(
            "the quad turns the SAME way QPainter did - an existing rotated title does not flip"));
    claim(std::abs(turned.pivotX - baseQuad.pivotX) < 1e-5f &&
              std::abs(turned.pivotY - baseQuad.pivotY) < 1e-5f,
          QStringLiteral("rotation does not move the anchor - it turns around it"));

    const QString v = QStringLiteral("vertical");
    claim(countInkBands(small({{s, QStringLiteral("ABC")}, {v, 1}})) == 3,
          QStringLiteral("vertical mode still stacks every character on its own line"));
    const char32_t emoji[] = {0x41, 0x1F600, 0x42};
    claim(countInkBands(small({{s, text(emoji, 3)}, {v, 1}})) == 3,
          QStringLiteral(
              "an emoji beyond the BMP is ONE row of the column - not two broken half-glyphs"));
    const char32_t decomposed[] = {0x61, 0x303, 0x62};
    const char32_t precomposed[] = {0xE3, 0x62};
    const QImage dec = small({{s, text(decomposed, 3)}, {v, 1}});
    const QImage pre = small({{s, text(precomposed, 2)}, {v, 1}});
    claim(countInkBands(dec) == countInkBands(pre) &&
              std::abs(inkBounds(dec).height() - inkBounds(pre).height()) < 20,
          QStringLiteral("a combining mark stays ON its letter - decomposed a+tilde lays out "
                         "exactly like precomposed a-tilde"));

    const auto keyOf = [&](const QVariantMap &overrides) { return textCheckStyle(overrides).key; };
    claim(keyOf({{QStringLiteral("op"), 90.0}}) == keyOf({{QStringLiteral("op"), 10.0}}),
          QStringLiteral(
              "opacity is NOT in the hash - moving that slider does not re-rasterise the title"));
    claim(keyOf({{QStringLiteral("outline"), 4.0}}) != base.key,
          QStringLiteral("outline IS in the hash"));
    claim(keyOf({{QStringLiteral("boxopacity"), 50.0}}) != base.key,
          QStringLiteral("backing IS in the hash"));
    claim(keyOf({{QStringLiteral("bold"), 1}}) != base.key, QStringLiteral("bold IS in the hash"));
    claim(
        titleImageKey(base, 1280, 720) != titleImageKey(base, 1920, 1080),
        QStringLiteral(
            "the SAME title at two target sizes is two cache entries - a route is not the canvas"));
    claim(startsWithKeyPrefix(titleImageKey(base, 1920, 1080), base.key),
          QStringLiteral("a cache key IS recognised as belonging to its title (the predicate both "
                         "prunes call)"));
    claim(!startsWithKeyPrefix(titleImageKey(base, 1920, 1080),
                               keyOf({{s, QStringLiteral("AA\nBB")}})),
          QStringLiteral(
              "and NOT to a different title - otherwise the prune would keep strangers alive"));
    claim(!startsWithKeyPrefix(base.key.toUtf8(), base.key),
          QStringLiteral("a bare hash with no size suffix is NOT a valid cache key"));
    const QString f = QStringLiteral("font");
    const TextStyle pipeInText =
        textCheckStyle({{s, QStringLiteral("AA|X")}, {f, QStringLiteral("F")}});
    const TextStyle pipeInFont =
        textCheckStyle({{s, QStringLiteral("AA")}, {f, QStringLiteral("X|F")}});
    claim(pipeInText.key != pipeInFont.key,
          QStringLiteral("a '|' typed in the TITLE TEXT cannot collide with a '|' in the font name "
                         "(fields are escaped)"));
    claim(!startsWithKeyPrefix(titleImageKey(pipeInText, 1920, 1080), pipeInFont.key),
          QStringLiteral("and the prune predicate does not claim one for the other either"));
    claim(keyOf({{s, QStringLiteral("A\\")}, {f, QStringLiteral("|B")}}) !=
              keyOf({{s, QStringLiteral("A\\|B")}, {f, QString()}}),
          QStringLiteral("a trailing backslash cannot swallow the field boundary (the escape char "
                         "is escaped too)"));

    claim(small({{s, QString()}}).isNull(),
          QStringLiteral("an empty title rasterises to nothing at all"));

    QVariantMap speaker = {{s, QStringLiteral("SPEAKER NAME\nHEAD OF PARTNERSHIPS")},
                           {QStringLiteral("size"), 72.0},
                           {QStringLiteral("outline"), 4.0},
                           {QStringLiteral("boxopacity"), 60.0}};
    const TextStyle speakerStyle = textCheckStyle(speaker);
    QElapsedTimer timer;
    timer.start();
    for (int j = 0; j < 20; ++j) {
        TextStyle copy = speakerStyle;
        copy.text += QString::number(j);
        copy.key = textStyleKey(copy);
        if (renderTitleImage(copy, 1920, 1080).image.isNull()) {
            qInfo("[texttest] FAIL: the title stopped rasterising mid-measurement");
            ++failures;
            break;
        }
    }
    const double firstRaster = timer.nsecsElapsed() / 1e6 / 20.0;
    const QRectF r2 = renderTitleImage(speakerStyle, 1920, 1080).rect;
    timer.restart();
    QByteArray movedKey;
    for (int i = 0; i < 2000; ++i) {
        speaker.insert(QStringLiteral("x"), 40.0 + (i % 40) * 0.5);
        speaker.insert(QStringLiteral("rot"), double(i % 90));
        const TextStyle moved = textCheckStyle(speaker);
        movedKey = titleImageKey(moved, 1920, 1080);
        const TitleQuad q = titleQuadNdc(moved, 1920, 1080, r2);
        Q_UNUSED(q);
    }
    const double movement = timer.nsecsElapsed() / 1e6 / 2000.0;
    claim(movedKey == titleImageKey(speakerStyle, 1920, 1080),
          QStringLiteral("a MOVING title keeps the SAME cache key as a still one - position is not "
                         "part of the picture any more"));
    qInfo("[texttest]   cost at 1920x1080: first raster %.1f ms - every further frame of MOVEMENT "
          "%.4f ms (before x/y/rot "
          "left the hash this was a FULL raster on every frame)",
          firstRaster, movement);

    qInfo("[texttest] TEXTTEST: %s (%d failed)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}
ZM_SELF_TEST(zmRunTextTest);
