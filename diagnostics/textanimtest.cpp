#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/titlecheckfixtures.h"
#include "diagnostics/titleprobe.h"

#include "engine/compositorengine.h"
#include "text/textanimpresets.h"
#include "text/textanimstates.h"
#include "text/titlekeys.h"

#include <QElapsedTimer>

#include <cmath>
#include <memory>

namespace
{

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

// The glyph indices of the preset text's reference characters, counting non-blank glyphs.
struct ReferenceGlyphs {
    int first = -1;
    int lastOfLine1 = -1;
    int firstOfLine2 = -1;
    int last = -1;
    QList<int> inked;
};

ReferenceGlyphs referenceGlyphs(const TitleAtlas &atlas)
{
    ReferenceGlyphs r;
    for (int i = 0; i < atlas.glyphs.size(); ++i) {
        const TitleGlyph &g = atlas.glyphs.at(i);
        if (g.blank)
            continue;
        r.inked.append(i);
        if (r.first < 0)
            r.first = i;
        if (g.lineIndex == 0)
            r.lastOfLine1 = i;
        if (g.lineIndex == 1 && r.firstOfLine2 < 0)
            r.firstOfLine2 = i;
        r.last = i;
    }
    return r;
}

double opacityOf(const QList<GlyphAnimState> &states, int i)
{
    return i >= 0 && i < states.size() ? states.at(i).opacity : 0.0;
}

const GlyphAnimState &stateOf(const QList<GlyphAnimState> &states, int i)
{
    static const GlyphAnimState rest;
    return i >= 0 && i < states.size() ? states.at(i) : rest;
}

void presetChecks(const ClaimPrinter &claim, const TitleAtlas &atlas, const TextStyle &style)
{
    const ReferenceGlyphs ref = referenceGlyphs(atlas);
    const auto at = [&](const char *name, double t) {
        return presetGlyphStates(atlas, style, QLatin1String(name), t);
    };
    const auto none = [&](const QList<GlyphAnimState> &s) {
        return glyphsVisibleAre(atlas, s, false);
    };
    const auto all = [&](const QList<GlyphAnimState> &s) {
        return glyphsVisibleAre(atlas, s, true);
    };
    {
        const auto mid = at("Typewriter", 1.25);
        claim(none(at("Typewriter", 0)) && all(at("Typewriter", 2.5)) &&
                  glyphVisible(mid, ref.first) && !glyphVisible(mid, ref.last),
              QStringLiteral("Typewriter: nothing at the start, the first half typed at the "
                             "middle, everything at the end"));
    }
    {
        const auto mid = at("Fade Up Characters", 1);
        claim(none(at("Fade Up Characters", 0)) && all(at("Fade Up Characters", 2)) &&
                  glyphVisible(mid, ref.first) && !glyphVisible(mid, ref.last),
              QStringLiteral("Fade Up Characters: fades in left to right over 2 s"));
    }
    {
        const auto mid = at("Fade Up Words", 0.92);
        claim(none(at("Fade Up Words", 0)) && all(at("Fade Up Words", 1.5)) &&
                  opacityOf(mid, ref.first) > 50 && !glyphVisible(mid, ref.last) &&
                  opacityOf(mid, 0) == opacityOf(mid, 1),
              QStringLiteral("Fade Up Words: whole words fade together (the letters of one word "
                             "share one opacity)"));
    }
    {
        const auto mid = at("Fade Up Lines", 1);
        claim(all(at("Fade Up Lines", 3.5)) &&
                  opacityOf(mid, ref.first) > opacityOf(mid, ref.firstOfLine2) &&
                  std::abs(opacityOf(mid, ref.first) - opacityOf(mid, ref.lastOfLine1)) <= 1e-9,
              QStringLiteral(
                  "Fade Up Lines: the first line comes up before the second, a line fades as one"));
    }
    {
        const auto mid = at("Fade Out By Character", 1.5);
        claim(all(at("Fade Out By Character", 0)) && none(at("Fade Out By Character", 2.5)) &&
                  !glyphVisible(mid, ref.first) && glyphVisible(mid, ref.last),
              QStringLiteral("Fade Out By Character: all visible at the start, vanishes left to "
                             "right, nothing at the end"));
    }
    {
        const auto s0 = at("Scale In By Word", 0);
        const auto s2 = at("Scale In By Word", 2);
        claim(stateOf(s0, ref.first).scaleX < 1 && stateOf(s0, ref.last).scaleX < 1 &&
                  std::abs(stateOf(s2, ref.first).scaleX - 100) <= 1e-6 &&
                  std::abs(stateOf(s2, ref.last).scaleX - 100) <= 1e-6,
              QStringLiteral("Scale In By Word: every word starts at scale 0 and ends at 100%"));
    }
    {
        const auto s0 = at("Slide Up By Character", 0);
        const auto s2 = at("Slide Up By Character", 2);
        claim(stateOf(s0, ref.last).y > 100 && !glyphVisible(s0, ref.last) &&
                  std::abs(stateOf(s2, ref.last).y) <= 1e-6 && glyphVisible(s2, ref.last) &&
                  glyphVisible(s2, ref.first),
              QStringLiteral(
                  "Slide Up By Character: characters start below and transparent, end in place"));
    }
    claim(none(at("Blur In By Word", 0)) && all(at("Blur In By Word", 2)),
          QStringLiteral("Blur In By Word: words come in from transparent to visible"));
    {
        const auto early = at("Increase Tracking", 0.5);
        const auto late = at("Increase Tracking", 2);
        const double spread = stateOf(late, ref.lastOfLine1).x - stateOf(late, ref.first).x;
        claim(std::abs(stateOf(early, ref.first).x - stateOf(early, ref.lastOfLine1).x) <= 1e-6 &&
                  spread > 32,
              QStringLiteral("Increase Tracking: no spread before 1 s, letters move apart by "
                             "~40/1000 em each by 2 s (spread %1 px)")
                  .arg(g6(spread)));
    }
    {
        const auto mid = at("Random Fade In", 0.75);
        const int n = int(ref.inked.size());
        int visible = 0;
        int firstHalf = 0;
        for (int k = 0; k < n; ++k) {
            if (!glyphVisible(mid, ref.inked[k]))
                continue;
            ++visible;
            firstHalf += k < n / 2;
        }
        claim(n / 4 < visible && visible < 3 * n / 4 && firstHalf < visible,
              QStringLiteral("Random Fade In: at the middle about half the letters, in random "
                             "order (%1 of %2, %3 in the first half)")
                  .arg(visible)
                  .arg(n)
                  .arg(firstHalf));
    }
}

// The preset checks' title: two lines, 24 inked characters.
TextStyle presetFixture()
{
    TextStyle style;
    parseTextStyle({{QStringLiteral("str"), QStringLiteral("Hello brave new\nworld of text")},
                    {QStringLiteral("size"), 80.0}},
                   style);
    return style;
}

void blurChecks(const ClaimPrinter &claim)
{
    TitleProbe probe({{QStringLiteral("size"), 120.0},
                      {QStringLiteral("color"), QStringLiteral("#ffffff")},
                      {QStringLiteral("align"), QStringLiteral("Center")}});
    const auto judgeMargin = [](double sigma) { return int(std::ceil(4.0 * sigma)) + 8; };
    for (const double b : {24.0, 33.0, 4.0, 96.0}) {
        const QString text = b > 50 ? QStringLiteral("O") : QStringLiteral("Blur go");
        probe.setText(text);
        const double sigma = std::sqrt((b * b + b * b) / 2.0) / 3.0;
        probe.setMargin(judgeMargin(sigma));
        TextStyle test = probe.style;
        test.hasGlyphEffects = true;
        test.anim.enabled = true;
        test.anim.selector = false;
        test.anim.blurX = b;
        test.anim.blurY = b;
        int copies = 0;
        const AlphaMap recomposed = atlasAlphaMap(probe, test, &copies);
        const double error = relativeAlphaDiff(blockAlphaMap(probe, sigma), recomposed);
        qInfo("[textanim]   '%s' blur %.0f (sigma %.2f px): %d blurred copies per character, quads "
              "vs a true gaussian of "
              "the block: %.2f%% off",
              text.toUtf8().constData(), b, sigma, copies, error * 100.0);
        claim(copies > 0 && error < 0.1,
              QStringLiteral("Blur %1 (sigma %2 px): the characters put together from blurred "
                             "copies match a true gaussian "
                             "of the title (%3% off)")
                  .arg(g6(b))
                  .arg(sigma, 0, 'f', 2)
                  .arg(error * 100.0, 0, 'f', 2));
    }

    probe.setText(QStringLiteral("Blur go"));
    probe.setMargin(judgeMargin(8.0));
    const double sharp =
        relativeAlphaDiff(blockAlphaMap(probe, 8.0), atlasAlphaMap(probe, probe.style));
    claim(sharp > 0.25,
          QStringLiteral(
              "NEGATIVE: a sharp title is far from that gaussian (%1% off) - the judge sees blur")
              .arg(sharp * 100.0, 0, 'f', 1));

    TextStyle noBlur = probe.style;
    noBlur.hasGlyphEffects = true;
    noBlur.anim.enabled = true;
    noBlur.anim.selector = false;
    noBlur.anim.blurX = 0;
    noBlur.anim.blurY = 0;
    claim(renderTitleAtlas(noBlur, 1920, 1080).blurLevels == 0 &&
              titleRasterKey(noBlur, 1920, 1080).endsWith("|A"),
          QStringLiteral("NEGATIVE: an animator without Blur builds no blurred copies (the atlas "
                         "and its key stay as they were)"));

    TextStyle preset = presetFixture();
    preset.hasGlyphEffects = true;
    preset.anim = presetAnimatorAt(QStringLiteral("Blur In By Word"), 0);
    const int untimed = renderTitleAtlas(preset, 1920, 1080).blurLevels;
    QElapsedTimer timer;
    timer.start();
    const TitleAtlas blurred = renderTitleAtlas(preset, 1920, 1080);
    const double withMs = timer.nsecsElapsed() / 1e6;
    preset.anim.blurX = 0;
    preset.anim.blurY = 0;
    timer.restart();
    const TitleAtlas plain = renderTitleAtlas(preset, 1920, 1080);
    const double withoutMs = timer.nsecsElapsed() / 1e6;
    qInfo("[textanim]   COST Blur In By Word atlas: %.1f ms with %d copies, %dx%d (%.1f ms / %dx%d "
          "without blur) - once "
          "per text change",
          withMs, blurred.blurLevels, blurred.raster.width(), blurred.raster.height(), withoutMs,
          plain.raster.width(), plain.raster.height());
    claim(blurred.blurLevels > 0 && blurred.blurLevels == untimed,
          QStringLiteral("Blur In By Word builds its blurred copies (%1)").arg(blurred.blurLevels));
}

} // namespace

// Checks the per-character title machinery: the atlas against the block, glyph indices and
// clusters, quad placement under states and title rotation, the ten presets, a text card's
// animator on air, and blurred copies against a true gaussian.
int zmRunTextAnimTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("textanim"), failures);

    checkAtlasMatchesBlock(claim, textAnimStyle(), QStringLiteral("plain"));
    checkAtlasMatchesBlock(
        claim,
        textAnimStyle({{QStringLiteral("outline"), 6.0},
                       {QStringLiteral("outlinecolor"), QStringLiteral("#ff0000")},
                       {QStringLiteral("shadowx"), 8.0},
                       {QStringLiteral("shadowy"), 8.0}}),
        QStringLiteral("outline+shadow"));
    checkAtlasMatchesBlock(claim,
                           textAnimStyle({{QStringLiteral("mono"), 1},
                                          {QStringLiteral("str"), QStringLiteral("10:59")}}),
                           QStringLiteral("fixed-width digits"));
    checkAtlasMatchesBlock(claim,
                           textAnimStyle({{QStringLiteral("str"), QString::fromUtf8("سلام")}}),
                           QStringLiteral("Arabic shaping"));

    {
        const TitleAtlas atlas = renderTitleAtlas(textAnimStyle(), 1920, 1080);
        QStringList parts;
        for (const TitleGlyph &g : atlas.glyphs)
            parts << QStringLiteral("%1:c%2/n%3/w%4/l%5%6")
                         .arg(g.text)
                         .arg(g.charIndex)
                         .arg(g.indexNoSpaces)
                         .arg(g.wordIndex)
                         .arg(g.lineIndex)
                         .arg(g.blank ? QStringLiteral("_") : QString());
        qInfo("[textanim]   glyphs of 'AV To\\nfly': %s",
              parts.join(QLatin1Char(' ')).toUtf8().constData());
        const auto &gl = atlas.glyphs;
        claim(gl.size() == 8 && gl[2].blank && gl[2].fill.isEmpty() && gl[3].charIndex == 3 &&
                  gl[3].indexNoSpaces == 2 && gl[3].wordIndex == 1 && gl[3].lineIndex == 0 &&
                  gl[5].text == QLatin1String("f") && gl[5].indexNoSpaces == 4 &&
                  gl[5].wordIndex == 2 && gl[5].lineIndex == 1,
              QStringLiteral("every character knows its index with and without spaces, its word "
                             "and its line (what Based On counts)"));
    }
    {
        const char32_t chars[] = {0x61, 0x1F642, 0x65, 0x301};
        const TitleAtlas atlas = renderTitleAtlas(
            textAnimStyle({{QStringLiteral("str"), QString::fromUcs4(chars, 4)}}), 1920, 1080);
        claim(atlas.glyphs.size() == 3,
              QStringLiteral(
                  "an emoji and a letter with a combining accent are ONE character each (got %1)")
                  .arg(atlas.glyphs.size()));
    }

    const QVariantMap placementMap = {{QStringLiteral("str"), QStringLiteral("AV To")},
                                      {QStringLiteral("size"), 96.0},
                                      {QStringLiteral("x"), 37.3},
                                      {QStringLiteral("y"), 61.7}};
    TextStyle placement;
    parseTextStyle(placementMap, placement);
    const TitleImage block = renderTitleImage(placement, 1920, 1080);
    const TitleAtlas atlas = renderTitleAtlas(placement, 1920, 1080);
    const TitleQuad blockQuad = titleQuadNdc(placement, 1920, 1080, block.rect);
    const double bx = ndcToPixelX(blockQuad.left);
    const double by = ndcToPixelY(blockQuad.top);
    {
        TitleGlyphQuadLists lists;
        emitTitleGlyphQuads(placement, atlas, GlyphAnimState::defaults(atlas.glyphs.size()), 1920,
                            1080, lists);
        double worst = 0.0;
        for (const TitleGlyphQuad &q : lists[2]) {
            const QRectF placed = atlas.glyphs.at(q.glyph).box;
            const double left = placed.left() - block.rect.left() + bx;
            const double top = placed.top() - block.rect.top() + by;
            worst = std::max({worst, std::abs(ndcToPixelX(q.x[0]) - left),
                              std::abs(ndcToPixelY(q.y[0]) - top),
                              std::abs(ndcToPixelX(q.x[3]) - (left + placed.width())),
                              std::abs(ndcToPixelY(q.y[3]) - (top + placed.height()))});
        }
        qInfo("[textanim]   %d fill quads, worst corner vs the block's own placement: %.4f px",
              int(lists[2].size()), worst);
        claim(lists[2].size() == 4 && worst < 0.001,
              QStringLiteral("without a transform every character lands exactly where the block "
                             "puts it (integer pixel, %1 px)")
                  .arg(g6(worst)));
        const TitleGlyphQuad first = quadOfGlyph(lists, 0);
        const QRect fill = atlas.glyphs.isEmpty() ? QRect() : atlas.glyphs.first().fill;
        claim(!atlas.raster.isNull() &&
                  std::abs(first.uLeft - double(fill.left()) / atlas.raster.width()) < 1e-6 &&
                  std::abs(first.vBottom -
                           double(fill.top() + fill.height()) / atlas.raster.height()) < 1e-6,
              QStringLiteral("a quad samples exactly its character's cell of the atlas"));
    }
    {
        QList<GlyphAnimState> states = GlyphAnimState::defaults(atlas.glyphs.size());
        if (states.size() > 3) {
            states[0].x = 10;
            states[0].y = -20;
            states[1].scaleX = 0;
            states[1].scaleY = 0;
            states[3].rotation = 90;
        }
        TitleGlyphQuadLists lists;
        emitTitleGlyphQuads(placement, atlas, states, 1920, 1080, lists);
        const TitleGlyphQuad q0 = quadOfGlyph(lists, 0);
        const QRectF p0 = atlas.glyphs.value(0).box;
        claim(q0.glyph == 0 &&
                  std::abs(ndcToPixelX(q0.x[0]) - (p0.left() - block.rect.left() + bx + 10)) <
                      0.001 &&
                  std::abs(ndcToPixelY(q0.y[0]) - (p0.top() - block.rect.top() + by - 20)) < 0.001,
              QStringLiteral("Position moves only that character, by exactly its offset"));
        const double ax = std::floor(37.3 / 100.0 * 1920 + 0.5);
        const double ay = std::floor(61.7 / 100.0 * 1080 + 0.5);
        const auto anchorOf = [&](int i) {
            const TitleGlyph g = atlas.glyphs.value(i);
            return QPointF(ax + g.cell.left() + g.cell.width() / 2.0, ay + g.baseline);
        };
        const TitleGlyphQuad q1 = quadOfGlyph(lists, 1);
        const QPointF a1 = anchorOf(1);
        claim(q1.glyph == 1 && std::abs(ndcToPixelX(q1.x[0]) - ndcToPixelX(q1.x[3])) < 1e-6 &&
                  std::abs(ndcToPixelX(q1.x[0]) - a1.x()) <= 0.6 &&
                  std::abs(ndcToPixelY(q1.y[0]) - a1.y()) <= 0.6,
              QStringLiteral("Scale 0 shrinks a character into its anchor point - the middle of "
                             "its cell on the baseline"));
        const TitleGlyphQuad q3 = quadOfGlyph(lists, 3);
        const QPointF a3 = anchorOf(3);
        claim(q3.glyph == 3 && ndcToPixelX(q3.x[0]) > a3.x() && ndcToPixelY(q3.y[0]) < a3.y(),
              QStringLiteral("Rotation turns a character clockwise around its own anchor point"));
    }
    {
        QVariantMap rotatedMap = placementMap;
        rotatedMap.insert(QStringLiteral("rot"), 90.0);
        TextStyle rotated;
        parseTextStyle(rotatedMap, rotated);
        const TitleAtlas ra = renderTitleAtlas(rotated, 1920, 1080);
        TitleGlyphQuadLists lists;
        emitTitleGlyphQuads(rotated, ra, GlyphAnimState::defaults(ra.glyphs.size()), 1920, 1080,
                            lists);
        const TitleQuad tq = titleQuadNdc(rotated, 1920, 1080, block.rect);
        bool holds = false;
        if (!lists[2].isEmpty()) {
            const TitleGlyphQuad &q = lists[2].first();
            const QRectF placed = ra.glyphs.at(q.glyph).box;
            const double px = placed.left() + 37.3 / 100.0 * 1920;
            const double py = placed.top() + 61.7 / 100.0 * 1080;
            const double aspect = 16.0 / 9.0;
            const double a = (px / 1920 * 2 - 1 - tq.pivotX) * aspect;
            const double b = 1 - py / 1080 * 2 - tq.pivotY;
            const double x = (tq.cosine * a - tq.minusSine * b) / aspect + tq.pivotX;
            const double y = tq.cosine * b + tq.minusSine * a + tq.pivotY;
            holds = std::abs(ndcToPixelX(q.x[0]) - ndcToPixelX(x)) < 0.01 &&
                    std::abs(ndcToPixelY(q.y[0]) - ndcToPixelY(y)) < 0.01;
        }
        claim(holds, QStringLiteral("the title's own Rotation turns every character around the "
                                    "title's anchor, the same way the block turns"));
    }

    const TextStyle presetStyle = presetFixture();
    const TitleAtlas presetAtlas = renderTitleAtlas(presetStyle, 1920, 1080);
    const QStringList names = textAnimPresetNameList();
    claim(names.size() == 10, QStringLiteral("SETUP: the first wave holds 10 presets (%1)")
                                  .arg(names.join(QStringLiteral(", "))));
    presetChecks(claim, presetAtlas, presetStyle);
    {
        TextAnimator off;
        off.enabled = false;
        const QList<GlyphAnimState> states = computeGlyphAnimStates(off, presetAtlas, presetStyle);
        bool neutral = states.size() == presetAtlas.glyphs.size();
        for (const GlyphAnimState &s : states)
            neutral = neutral && s.x == 0 && s.y == 0 && s.scaleX == 100 && s.scaleY == 100 &&
                      s.rotation == 0 && s.opacity == 100;
        claim(neutral,
              QStringLiteral("NEGATIVE: an animator that is off leaves every character as it is"));
    }

    {
        auto engine = std::make_unique<CompositorEngine>();
        const QString cardA = QStringLiteral("[{\"type\":\"text\",\"on\":true,\"params\":{\"text\":"
                                             "{\"v\":\"Hello\"},\"size\":{\"v\":72},"
                                             "\"animOn\":{\"v\":true},\"animBasedOn\":{\"v\":"
                                             "\"Words\"},\"animShape\":{\"v\":\"Ramp Up\"},"
                                             "\"animOpacity\":{\"v\":0},\"animBlurX\":{\"v\":30},"
                                             "\"animBlurY\":{\"v\":45},\"animStart\":{\"v\":0,"
                                             "\"a\":{\"on\":true,\"k\":[{\"t\":1,\"v\":0,\"ip\":0},"
                                             "{\"t\":3,\"v\":100,\"ip\":0}]}}}}]");
        engine->setDeckLayers(0, {textAnimLayerMap(cardA)});
        const QVariantMap record = firstAirTextRecord(*engine, 2.0);
        const QVariantMap anim = record.value(QStringLiteral("anim")).toMap();
        TextStyle onAir;
        parseTextStyle(record, onAir);
        claim(std::abs(anim.value(QStringLiteral("blurX")).toDouble() - 30) <= 1e-9 &&
                  std::abs(anim.value(QStringLiteral("blurY")).toDouble() - 45) <= 1e-9 &&
                  std::abs(onAir.anim.blurX - 30) <= 1e-9 &&
                  std::abs(onAir.anim.blurY - 45) <= 1e-9,
              QStringLiteral("the card's Blur X / Blur Y reach the air title (%1 / %2)")
                  .arg(g6(onAir.anim.blurX), g6(onAir.anim.blurY)));
        claim(anim.value(QStringLiteral("on")).toInt() == 1 &&
                  std::abs(anim.value(QStringLiteral("start")).toDouble() - 50) <= 1e-6 &&
                  anim.value(QStringLiteral("basedOn")).toInt() == 3 &&
                  anim.value(QStringLiteral("shape")).toInt() == 2 &&
                  std::abs(anim.value(QStringLiteral("opacity")).toDouble()) <= 1e-9 &&
                  onAir.hasGlyphEffects && onAir.anim.enabled,
              QStringLiteral("a Text card with the animator: the air gets it with the key's value "
                             "at this moment (Start %1 at 2 s, "
                             "Words, Ramp Up)")
                  .arg(g6(anim.value(QStringLiteral("start")).toDouble())));

        const QString cardB =
            QStringLiteral("[{\"type\":\"text\",\"on\":true,\"params\":{\"text\":{\"v\":\"Hello\"},"
                           "\"size\":{\"v\":72},"
                           "\"animOn\":{\"v\":false},\"animStart\":{\"v\":30}}}]");
        engine->setDeckLayers(0, {textAnimLayerMap(cardB)});
        TextStyle off;
        parseTextStyle(firstAirTextRecord(*engine, 2.0), off);
        claim(!off.hasGlyphEffects && !off.anim.enabled,
              QStringLiteral("NEGATIVE: with Animate off the title stays one block, whatever the "
                             "animator fields say"));
    }

    blurChecks(claim);
    return reportVerdict("[textanim] TEXTANIMTEST %s (%d failures)", failures);
}
ZM_SELF_TEST(zmRunTextAnimTest);
