#include "diagnostics/lyriccomposefixtures.h"

#include "engine/compositorengine.h"
#include "text/titleglyphquads.h"
#include "text/titleglyphstates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace
{

QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

void loadLayer(const LyricComposeFixture &fixture, const QString &fx)
{
    QVariantMap layer = fixture.layer;
    layer.insert(QStringLiteral("fx"), fx);
    fixture.engine->setDeckLayers(0, {layer, fixture.second});
}

} // namespace

QString jsonStringLiteral(const QString &text)
{
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QVariantMap composeClipMap(const QString &src, double start, double length)
{
    return {{QStringLiteral("src"), src},     {QStringLiteral("start"), start},
            {QStringLiteral("len"), length},  {QStringLiteral("sourceIn"), 0.0},
            {QStringLiteral("px"), 960.0},    {QStringLiteral("py"), 540.0},
            {QStringLiteral("sx"), 100.0},    {QStringLiteral("sy"), 100.0},
            {QStringLiteral("op"), 100.0},    {QStringLiteral("rot"), 0.0},
            {QStringLiteral("anchorX"), 0.0}, {QStringLiteral("anchorY"), 0.0},
            {QStringLiteral("vis"), true},    {QStringLiteral("loop"), false},
            {QStringLiteral("speed"), 100.0}, {QStringLiteral("fx"), QString()}};
}

QString composedTitleText(CompositorEngine &engine, double playhead, int *count)
{
    QString text;
    int seen = 0;
    for (const QVariant &entry :
         engine.composeDebug(0, playhead, 1.0).value(QStringLiteral("fx")).toList()) {
        for (const QVariant &t : entry.toMap().value(QStringLiteral("texts")).toList()) {
            ++seen;
            const QString str = t.toMap().value(QStringLiteral("str")).toString();
            if (text.isEmpty() && !str.isEmpty())
                text = str;
        }
    }
    if (count)
        *count = seen;
    return text;
}

QVariantMap composedTitleStyle(CompositorEngine &engine, double playhead)
{
    for (const QVariant &entry :
         engine.composeDebug(0, playhead, 1.0).value(QStringLiteral("fx")).toList()) {
        const QVariantList texts = entry.toMap().value(QStringLiteral("texts")).toList();
        if (!texts.isEmpty())
            return texts.first().toMap();
    }
    return {};
}

QVariantMap runStartingAt(const QVariantMap &record, int from)
{
    for (const QVariant &r : record.value(QStringLiteral("runs")).toList()) {
        const QVariantMap run = r.toMap();
        if (run.value(QStringLiteral("from")).toInt() == from)
            return run;
    }
    return {};
}

QString titleTextOf(const QVariantMap &record)
{
    return record.value(QStringLiteral("str"))
        .toString()
        .replace(QLatin1Char('\n'), QLatin1Char('|'));
}

TextStyle styleWithChainSeed(QVariantMap record, int seed)
{
    record.insert(QStringLiteral("y"), 50);
    QVariantMap chain = record.value(QStringLiteral("chain")).toMap();
    if (seed >= 0)
        chain.insert(QStringLiteral("seed"), seed);
    record.insert(QStringLiteral("chain"), chain);
    TextStyle style;
    parseTextStyle(record, style);
    return style;
}

QList<LineMeasure> measureLineBoxes(const TitleAtlas &atlas, const TextStyle &style)
{
    QList<LineMeasure> lines(4);
    const QList<GlyphAnimState> states = titleGlyphStatesFor(style, atlas);
    TitleGlyphQuadLists lists;
    emitTitleGlyphQuads(style, atlas, states, 1920, 1080, lists);
    for (int i = 0; i < atlas.glyphs.size() && i < states.size(); ++i) {
        const TitleGlyph &g = atlas.glyphs.at(i);
        if (g.lineIndex < 0 || g.lineIndex > 3 || g.blank)
            continue;
        LineMeasure &m = lines[g.lineIndex];
        m.rotation = states.at(i).rotation;
        m.opacity = std::max(m.opacity, states.at(i).opacity);
    }
    for (const QList<TitleGlyphQuad> &list : lists) {
        for (const TitleGlyphQuad &q : list) {
            const int line = atlas.glyphs.value(q.glyph).lineIndex;
            if (line < 0 || line > 3)
                continue;
            for (int c = 0; c < 4; ++c) {
                const QRectF dot((q.x[c] + 1.0) * 0.5 * 1920.0, (1.0 - q.y[c]) * 0.5 * 1080.0, 0.01,
                                 0.01);
                lines[line].rect = lines[line].rect.isNull() ? dot : lines[line].rect.united(dot);
            }
        }
    }
    return lines;
}

double wrapDegrees(double angle)
{
    double a = std::fmod(angle, 360.0);
    if (a > 180.0)
        a -= 360.0;
    if (a < -180.0)
        a += 360.0;
    return a;
}

int opaquePixelCount(const QImage &image)
{
    if (image.isNull())
        return 0;
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *p = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            n += p[x * 4 + 3] > 128;
    }
    return n;
}

double opaqueFillRatio(const QImage &image)
{
    if (image.isNull())
        return 0.0;
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    int n = 0, l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *p = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            if (p[x * 4 + 3] <= 128)
                continue;
            ++n;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    return n == 0 ? 0.0 : double(n) / (double(r - l + 1) * double(b - t + 1));
}

void setLyricsMode(const LyricComposeFixture &fixture, const QString &mode, const QString &extra)
{
    QString fx = fixture.fx;
    fx.replace(QStringLiteral("\"boxopacity\""),
               QStringLiteral("\"mode\":{\"v\":\"%1\"},%2\"boxopacity\"").arg(mode, extra));
    loadLayer(fixture, fx);
}

void loadStackSong(const LyricComposeFixture &fixture, double offset)
{
    static const struct {
        const char *word;
        double start;
        double end;
    } song[] = {{"In", 0, 0.15},    {"the", 0.2, 0.35}, {"night", 0.4, 0.7}, {"I", 0.75, 0.85},
                {"call", 0.9, 1.2}, {"for", 1.25, 1.4}, {"you", 1.45, 1.9}};
    QStringList entries;
    for (const auto &w : song)
        entries << QStringLiteral("[\"%1\",%2,%3,1,0,\"a\"]")
                       .arg(QLatin1String(w.word), shortest(w.start + offset),
                            shortest(w.end + offset));
    const QString words = QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
    QString fx = fixture.fx;
    fx.replace(jsonStringLiteral(fixture.words), jsonStringLiteral(words));
    fx.replace(
        QStringLiteral("\"boxopacity\""),
        QStringLiteral("\"mode\":{\"v\":\"Stack\"},\"stackwidth\":{\"v\":50},\"boxopacity\""));
    loadLayer(fixture, fx);
}
