#include "diagnostics/countdownfixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "engine/compositorengine.h"
#include "text/textstyle.h"
#include "text/titleimage.h"
#include "text/titlekeys.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

QString textChain(const QString &extra)
{
    return QStringLiteral("[{\"type\":\"text\",\"on\":true,\"params\":{\"text\":{\"v\":\"HELLO\"},"
                          "\"size\":{\"v\":72}%1}}]")
        .arg(extra);
}

TextStyle firstRecordStyle(CompositorEngine &engine, const QString &fx)
{
    TextStyle style;
    const QVariantList records = engine.buildClipTexts(fx, 0, 0, 10);
    if (!records.isEmpty())
        parseTextStyle(records.first().toMap(), style);
    return style;
}

// The first installed family whose '1' is clearly narrower than its '0' and that font matching
// gives back under its own name.
QString proportionalDigitFamily()
{
    for (const QString &family : QFontDatabase::families()) {
        QFont font(family);
        font.setPixelSize(100);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF m(font);
        if (m.horizontalAdvance(QLatin1Char('1')) < 0.85 * m.horizontalAdvance(QLatin1Char('0')) &&
            QFontInfo(font).family() == family)
            return family;
    }
    return QString();
}

} // namespace

// Checks how a countdown effect becomes title text on air and in the editor preview, the count
// formats and origins, fixed-width digits, the text settings of countdown titles and the backing
// of an animated title; reports what drawing a new count costs.
int zmRunCountdownTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("countdown"), failures);
    auto engine = std::make_unique<CompositorEngine>();
    const QString fxA =
        countdownChainJson(0, QStringLiteral("MM:SS"), QStringLiteral("Arial"), 120);

    engine->setDeckLayers(0, {countdownLayerMap(0, 10, fxA)});
    QVariantList records;
    const QString first = firstAirText(*engine, 0, &records);
    claim(
        !first.isEmpty(),
        QStringLiteral("SETUP: a layer with the countdown effect carries a title on air (got '%1')")
            .arg(first));
    const struct {
        double t;
        const char *wanted;
    } rows[] = {{0, "00:10"}, {0.5, "00:10"}, {1, "00:09"}, {9.2, "00:01"}, {9.99, "00:01"}};
    for (const auto &r : rows) {
        const QString air = firstAirText(*engine, r.t);
        const QString preview = firstPreviewText(*engine, fxA, r.t, 0, 10);
        claim(air == QLatin1String(r.wanted) && preview == air,
              QStringLiteral("clip 10 s, %1 s after GO: air '%2', EDIT preview '%3' (want %4)")
                  .arg(g6(r.t), air, preview, QLatin1String(r.wanted)));
    }
    claim(firstPreviewText(*engine, fxA, 10, 0, 10) == QLatin1String("00:00"),
          QStringLiteral("at the very end of the clip it reads 00:00"));
    {
        const QVariantMap rec = records.value(0).toMap();
        const QString font = rec.value(QStringLiteral("font")).toString();
        const double size = rec.value(QStringLiteral("size")).toDouble();
        const int bold = rec.value(QStringLiteral("bold")).toInt();
        const QString colour = rec.value(QStringLiteral("color")).toString();
        claim(
            font == QLatin1String("Arial") && std::abs(size - 120) <= 1e-6 && bold == 1 &&
                colour.toLower() == QLatin1String("#ff0000"),
            QStringLiteral("the text settings reach the air (font %1, size %2, bold %3, colour %4)")
                .arg(font, g6(size))
                .arg(bold)
                .arg(colour));
    }

    const QString fxB = countdownChainJson(5, QStringLiteral("MM:SS"), QString(), 72);
    claim(firstPreviewText(*engine, fxB, 0, 0, 10) == QLatin1String("00:05") &&
              firstPreviewText(*engine, fxB, 4.5, 0, 10) == QLatin1String("00:01") &&
              firstPreviewText(*engine, fxB, 7, 0, 10) == QLatin1String("00:00"),
          QStringLiteral(
              "a set Duration (5 s on a 10 s clip) counts 00:05 -> 00:01 and then holds 00:00"));

    engine->setDeckLayers(0, {countdownLayerMap(2, 10, fxA)});
    const QString at2 = firstAirText(*engine, 2);
    const QString at115 = firstAirText(*engine, 11.5);
    claim(at2 == QLatin1String("00:10") && at115 == QLatin1String("00:01"),
          QStringLiteral("a clip that starts 2 s into the cue counts from its own start (air '%1' "
                         "at 2 s, '%2' at 11.5 s)")
              .arg(at2, at115));

    const auto preview = [&](double duration, const char *format, double playhead, double length) {
        return firstPreviewText(*engine,
                                countdownChainJson(duration, QLatin1String(format), QString(), 72),
                                playhead, 0, length);
    };
    claim(preview(3725, "HH:MM:SS", 0, 4000) == QLatin1String("01:02:05"),
          QStringLiteral("HH:MM:SS: 3725 s -> 01:02:05"));
    claim(preview(75, "SS", 0, 100) == QLatin1String("75"), QStringLiteral("SS: 75 s -> 75"));
    claim(preview(75, "MM:SS", 0, 100) == QLatin1String("01:15"),
          QStringLiteral("MM:SS: 75 s -> 01:15"));
    const QString tenths = preview(10, "SS.t", 0.75, 10);
    claim(tenths == QLatin1String("9.3"),
          QStringLiteral("SS.t: tenths, 9.25 s left -> 9.3 (got '%1')").arg(tenths));
    claim(firstPreviewText(*engine, textChain(QString()), 3, 0, 10) == QLatin1String("HELLO"),
          QStringLiteral("NEGATIVE: a plain Text title still shows its own words"));

    const QString family = proportionalDigitFamily();
    claim(!family.isEmpty(),
          QStringLiteral("SETUP: a font with proportional digits is installed (%1)").arg(family));
    if (!family.isEmpty()) {
        const double c1 = colonCentreX(family, QStringLiteral("11:11"), 0);
        const double c2 = colonCentreX(family, QStringLiteral("11:00"), 0);
        const double c3 = colonCentreX(family, QStringLiteral("11:11"), 1);
        const double c4 = colonCentreX(family, QStringLiteral("11:00"), 1);
        qInfo("[countdown]   ':' centre in %s: proportional 11:11 %.1f px vs 11:00 %.1f px · "
              "fixed-width %.1f vs %.1f",
              family.toUtf8().constData(), c1, c2, c3, c4);
        claim(c2 > -1e8 && std::abs(c1 - c2) > 4,
              QStringLiteral("CONTROL: without fixed-width digits the ':' of 11:11 and 11:00 "
                             "stands in different places in this font"));
        claim(c4 > -1e8 && std::abs(c3 - c4) <= 0.5,
              QStringLiteral("fixed-width digits: the ':' stands in the same place for 11:11 and "
                             "11:00 - the count does not jump"));
    }
    {
        const QVariantList minimal = engine->buildClipTexts(
            QStringLiteral("[{\"type\":\"countdown\",\"on\":true,\"params\":{\"duration\":{\"v\":"
                           "10},\"format\":{\"v\":\"MM:SS\"}}}]"),
            0, 0, 10);
        claim(!minimal.isEmpty() &&
                  minimal.first().toMap().value(QStringLiteral("mono")).toInt() == 1,
              QStringLiteral("a Countdown card without the setting (an older show) still gets "
                             "fixed-width digits by default"));
    }
    {
        TextStyle plainKey, monoKey;
        parseTextStyle({{QStringLiteral("str"), QStringLiteral("00:10")}}, plainKey);
        parseTextStyle(
            {{QStringLiteral("str"), QStringLiteral("00:10")}, {QStringLiteral("mono"), 1}},
            monoKey);
        claim(plainKey.key != monoKey.key,
              QStringLiteral(
                  "fixed-width digits are part of the title's cache key (no stale texture)"));
    }

    QList<double> samples;
    for (int i = 0; i < 20; ++i) {
        TextStyle style;
        parseTextStyle({{QStringLiteral("str"), QStringLiteral("%1:%2")
                                                    .arg(i / 60, 2, 10, QLatin1Char('0'))
                                                    .arg(59 - i, 2, 10, QLatin1Char('0'))},
                        {QStringLiteral("size"), 160.0},
                        {QStringLiteral("bold"), 1},
                        {QStringLiteral("mono"), 1},
                        {QStringLiteral("outline"), 4.0},
                        {QStringLiteral("outlinecolor"), QStringLiteral("#000000")}},
                       style);
        QElapsedTimer timer;
        timer.start();
        const bool drawn = !renderTitleImage(style, 1920, 1080).image.isNull();
        samples.append(timer.nsecsElapsed() / 1e6);
        if (!drawn) {
            claim(false, QStringLiteral("SETUP: the countdown title rasterised"));
            break;
        }
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.isEmpty())
        qInfo("[countdown]   COST one new countdown string (160 px bold, outline 4, 1920x1080): "
              "median %.2f ms · max %.2f ms · "
              "min %.2f ms (of %d)",
              samples.at(samples.size() / 2), samples.last(), samples.first(), int(samples.size()));

    {
        const QString cueGo = firstPreviewText(
            *engine, countdownChainWith(QStringLiteral(",\"countfrom\":{\"v\":\"Cue GO\"}")), 3, 2,
            10);
        const QString clip = firstPreviewText(*engine, countdownChainWith(QString()), 3, 2, 10);
        claim(clip == QLatin1String("00:09") && cueGo == QLatin1String("00:07"),
              QStringLiteral("Count from: 3 s after GO, clip from 2 s: Clip start '%1' (want "
                             "00:09), Cue GO '%2' (want 00:07)")
                  .arg(clip, cueGo));
    }
    {
        const TextStyle plain = firstRecordStyle(*engine, countdownChainWith(QString()));
        const TextStyle tracked = firstRecordStyle(
            *engine, countdownChainWith(QStringLiteral(",\"tracking\":{\"v\":300}")));
        const TextStyle underlined = firstRecordStyle(
            *engine, countdownChainWith(QStringLiteral(",\"underline\":{\"v\":true}")));
        const TextStyle thin =
            firstRecordStyle(*engine, countdownChainWith(QStringLiteral(
                                          ",\"weight\":{\"v\":\"Thin\"},\"bold\":{\"v\":false}")));
        const TextStyle black =
            firstRecordStyle(*engine, countdownChainWith(QStringLiteral(
                                          ",\"weight\":{\"v\":\"Black\"},\"bold\":{\"v\":false}")));
        const TitleImage plainImage = renderTitleImage(plain, 1920, 1080);
        const TitleImage trackedImage = renderTitleImage(tracked, 1920, 1080);
        const TitleImage underImage = renderTitleImage(underlined, 1920, 1080);
        const TitleImage thinImage = renderTitleImage(thin, 1920, 1080);
        const TitleImage blackImage = renderTitleImage(black, 1920, 1080);
        qInfo("[countdown]   text props: width plain %.0f · tracking 300 %.0f · bottom plain %.1f "
              "· underline %.1f · ink Thin "
              "%d px vs Black %d px",
              plainImage.rect.width(), trackedImage.rect.width(), plainImage.rect.bottom(),
              underImage.rect.bottom(), thinImage.image.isNull() ? 0 : thinImage.image.width(),
              blackImage.image.isNull() ? 0 : blackImage.image.width());
        claim(!plainImage.image.isNull(),
              QStringLiteral("SETUP: the plain countdown title rasterises"));
        claim(trackedImage.rect.width() > plainImage.rect.width() + 60,
              QStringLiteral("Tracking 300 spreads the letters: the title gets wider"));
        claim(underImage.rect.bottom() > plainImage.rect.bottom() + 2,
              QStringLiteral("Underline draws a line under the digits: the title reaches lower"));
        claim(plain.key != black.key && plain.key != tracked.key && plain.key != underlined.key,
              QStringLiteral("each new setting gives the title another texture key (no stale "
                             "texture from the cache)"));
        claim(!plain.key.contains(QLatin1String("|T")) &&
                  !plain.key.contains(QLatin1String("|U")) &&
                  !plain.key.contains(QLatin1String("|W")),
              QStringLiteral("a card without the new settings keeps exactly its old texture key "
                             "(older shows, golden frames)"));
    }
    {
        const TitleImage plain =
            renderTitleImage(firstRecordStyle(*engine, textChain(QString())), 1920, 1080);
        const TitleImage tracked = renderTitleImage(
            firstRecordStyle(*engine, textChain(QStringLiteral(
                                          ",\"tracking\":{\"v\":250},\"underline\":{\"v\":true}"))),
            1920, 1080);
        claim(
            tracked.rect.width() > plain.rect.width() + 30 &&
                tracked.rect.bottom() > plain.rect.bottom(),
            QStringLiteral("the Text effect gets the same Tracking and Underline (width %1 -> %2)")
                .arg(g6(plain.rect.width()), g6(tracked.rect.width())));
    }
    {
        const QVariantList recs = engine->buildClipTexts(
            textChain(QStringLiteral(",\"boxopacity\":{\"v\":100},\"boxcolor\":{\"v\":\"#ff0000\"},"
                                     "\"animOn\":{\"v\":true}")),
            0, 0, 10);
        QList<TextStyle> styles;
        for (const QVariant &r : recs) {
            TextStyle s;
            parseTextStyle(r.toMap(), s);
            styles.append(s);
        }
        const QList<TextStyle> expanded = expandBoxOnlyTitles(styles);
        int red = 0;
        int white = 0;
        if (expanded.size() == 2) {
            const QImage img = renderTitleImage(expanded.first(), 1920, 1080)
                                   .image.convertToFormat(QImage::Format_RGBA8888);
            for (int y = 0; y < img.height(); ++y) {
                const uchar *p = img.constScanLine(y);
                for (int x = 0; x < img.width(); ++x, p += 4) {
                    red += p[3] > 200 && p[0] > 200 && p[1] < 60;
                    white += p[3] > 200 && p[1] > 200;
                }
            }
        }
        qInfo("[countdown]   L147 animated title + backing: drawn %d record(s) · backing raster "
              "red px %d · white ink px in it %d",
              int(expanded.size()), red, white);
        claim(styles.size() == 1 && styles.first().usesGlyphAtlas(),
              QStringLiteral("SETUP: the animated title goes the per-character way"));
        claim(expanded.size() == 2 && !expanded.first().usesGlyphAtlas() && red > 1000 &&
                  white == 0,
              QStringLiteral("L147: the backing of an animated title is drawn (its own block, no "
                             "letters in it) before the characters"));
    }

    engine.reset();
    return reportVerdict("[countdown] COUNTDOWNTEST %s (%d failures)", failures);
}
ZM_SELF_TEST(zmRunCountdownTest);
