// A title's style map, as show files and the interface write it, through parsing, layout,
// fitting, the whole-title renderer and the glyph atlas with its animator, pop or chain states
// and quads on a small canvas. The first byte picks the canvas and whether the rest is a JSON
// style map, a layer's effect chain whose text and countdown entries become title records, or
// the title's text under a style of fixed settings.
// Pictures are null or at most twice the canvas, match their rectangles, and every cache key
// of a title starts with the title's key. Atlases hold one glyph per laid glyph, fit one
// texture, keep their images inside the raster, and give finite quads.
#include "effects/countdownrecord.h"
#include "effects/titlerecords.h"
#include "engine/effectentry.h"
#include "text/textanimstates.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titlefitting.h"
#include "text/titleglyphquads.h"
#include "text/titleglyphstates.h"
#include "text/titleimage.h"
#include "text/titlekeys.h"
#include "text/titlelayout.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

void ensureApp()
{
    static int argc = 1;
    static char name[] = "fuzz_titlestyle";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv); // lives for the whole fuzzing run
    }
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkTitle(const QVariantMap &map, int canvasW, int canvasH);

} // namespace

// fontconfig keeps its first match of a fresh pattern in caches it never frees; that is the
// library's, not a leak of the title code.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ensureApp();
    static const int widths[] = {64, 96, 1, 0};
    static const int heights[] = {36, 54, 1, -3};
    const int pick = data[0] & 3;
    const int canvasW = widths[pick];
    const int canvasH = heights[pick];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    if ((data[0] & 12) == 12) {
        // Records are read at a time on the clip: the countdown's clip is 10 s long.
        const double t = (data[0] >> 4) * 0.75;
        for (const EffectEntry &entry : parseEffectEntries(QString::fromUtf8(rest))) {
            if (!entry.on)
                continue;
            if (entry.type == QLatin1String("text"))
                checkTitle(buildTitleRecord(entry, t).style.toVariantMap(), canvasW, canvasH);
            else if (entry.type == QLatin1String("countdown"))
                checkTitle(buildCountdownRecord(entry, t, 0.0, 10.0).style.toVariantMap(), canvasW,
                           canvasH);
        }
        return 0;
    }

    QVariantMap map;
    if (data[0] & 4) {
        map = QJsonDocument::fromJson(rest).object().toVariantMap();
    } else {
        map.insert(QStringLiteral("str"), QString::fromUtf8(rest));
        map.insert(QStringLiteral("size"), 10 + (data[0] >> 3));
        map.insert(QStringLiteral("vertical"), (data[0] >> 3) & 1);
        map.insert(QStringLiteral("mono"), (data[0] >> 4) & 1);
        map.insert(QStringLiteral("wrap"), ((data[0] >> 5) & 1) * 50);
        if (data[0] & 0x80)
            map.insert(QStringLiteral("runs"),
                       QVariantList{QVariantMap{{"from", 1}, {"len", 3}, {"size", 20}}});
    }
    checkTitle(map, canvasW, canvasH);
    return 0;
}

namespace
{

void checkTitle(const QVariantMap &map, int canvasW, int canvasH)
{
    TextStyle style;
    parseTextStyle(map, style);
    check(std::isfinite(style.size) && std::isfinite(style.x) && std::isfinite(style.wrap));
    check(style.key == textStyleKey(style));
    for (const TitleRun &r : style.runs)
        check(r.len >= 1 && r.from >= 0 && r.from + r.len <= style.text.size());

    const QFont font = titleFont(style);
    const TitleLayout layout = layoutTitleText(style, font, QFontMetricsF(font), canvasW);
    for (const LaidGlyph &g : layout.glyphs)
        check(g.line >= 0 && g.line < layout.lines.size() && g.len > 0);
    const TextStyle fitted = fitTitleStyle(style, canvasW, canvasH);
    check(fitted.size >= 1 || fitted.size == style.size);

    const TitleImage image = renderTitleImage(style, canvasW, canvasH);
    if (!image.image.isNull()) {
        check(image.image.width() <= 2 * canvasW && image.image.height() <= 2 * canvasH);
        check(image.rect.width() == image.image.width() &&
              image.rect.height() == image.image.height());
    } else {
        check(image.glyphRects.isEmpty());
    }
    const TitleQuad quad = titleQuadNdc(style, canvasW, canvasH, image.rect);
    check(std::isfinite(quad.left) && std::isfinite(quad.pivotY) && std::isfinite(quad.cosine));

    // Big glyphs make big rasters by design; the fuzzer keeps to sizes a small canvas shows.
    bool modest = style.size <= 200.0;
    for (const TitleRun &r : style.runs)
        modest = modest && r.size <= 200.0;
    if (modest) {
        const TitleAtlas atlas = renderTitleAtlas(style, canvasW, canvasH);
        if (atlas.raster.isNull()) {
            check(atlas.glyphs.isEmpty());
        } else {
            check(atlas.raster.width() <= 8192 && atlas.raster.height() <= 8192);
            check(atlas.raster.format() == QImage::Format_RGBA8888);
            const QRect whole(QPoint(0, 0), atlas.raster.size());
            for (const TitleGlyph &g : atlas.glyphs) {
                check(g.levels.size() == atlas.blurLevels);
                for (const QRect &r : {g.shadow, g.outline, g.fill})
                    check(r.isEmpty() || whole.contains(r));
                for (const TitleBlurLevel &l : g.levels)
                    check(l.fill.isEmpty() || whole.contains(l.fill));
            }
        }
        const QList<GlyphAnimState> animated = computeGlyphAnimStates(style.anim, atlas, style);
        check(animated.size() == atlas.glyphs.size());
        const QList<GlyphAnimState> states = titleGlyphStatesFor(style, atlas);
        if (style.chainOn || style.popOn || style.anim.enabled)
            check(states.size() == atlas.glyphs.size());
        else
            check(states == style.glyphStates);
        if (style.chainOn || style.popOn) {
            for (const GlyphAnimState &st : states)
                check(std::isfinite(st.x) && std::isfinite(st.y) && std::isfinite(st.scaleX) &&
                      std::isfinite(st.opacity) && std::isfinite(st.rotation) &&
                      st.opacity >= 0.0 && st.opacity <= 100.0);
        }
        TitleGlyphQuadLists quads;
        emitTitleGlyphQuads(style, atlas, states, canvasW, canvasH, quads);
        for (const QList<TitleGlyphQuad> &list : quads) {
            for (const TitleGlyphQuad &q : list) {
                check(q.glyph >= 0 && q.glyph < atlas.glyphs.size());
                check(q.uLeft >= 0.0f && q.uRight <= 1.0f && q.vTop >= 0.0f && q.vBottom <= 1.0f);
            }
        }
    }

    const QByteArray prefix = style.key.toUtf8() + '|';
    check(titleImageKey(style, canvasW, canvasH).startsWith(prefix));
    check(titleRasterKey(style, canvasW, canvasH).startsWith(prefix));
    const TextStyle box = boxOnlyCopy(style);
    check(box.key == style.key + QStringLiteral("|BOXONLY"));
    (void)expandBoxOnlyTitles({style, box});
}

} // namespace
