#include "text/textstyle.h"

#include "text/stylevalues.h"
#include "text/titlerenderjobs.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

QString esc(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return out;
}

QString num(double value)
{
    return QString::asprintf("%g", value);
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Maps and lists as the interface (QVariant) or a JSON reader hands them over; any other
// type counts as empty.
QVariantMap asMap(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QJsonObject)
        return value.toMap();
    return {};
}

QVariantList asList(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList || type == QMetaType::QJsonArray)
        return value.toList();
    return {};
}

bool atlasSwitchOn()
{
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("ZOMO_TEXT_ATLAS", &ok);
        on = ok && v != 0;
    });
    return on;
}

} // namespace

QPair<double, double> TextStyle::roomFractions() const
{
    const double ax = std::clamp(x / 100.0, 0.0, 1.0);
    const double ay = std::clamp(y / 100.0, 0.0, 1.0);
    double w = 0.0;
    if (align == QLatin1String("Left"))
        w = 1.0 - ax;
    else if (align == QLatin1String("Right"))
        w = ax;
    else
        w = 2.0 * std::min(ax, 1.0 - ax);
    const double h = std::min(1.9 * std::min(ay, 1.0 - ay), 0.85);
    return {w, h};
}

bool TextStyle::usesGlyphAtlas() const
{
    return hasGlyphEffects || atlasSwitchOn();
}

int TextStyle::blurLevelCount() const
{
    if (!anim.enabled)
        return 0;
    const double bx = std::abs(anim.blurX);
    const double by = std::abs(anim.blurY);
    const double sigmaMax = std::sqrt((bx * bx + by * by) / 2.0) / 3.0;
    if (!(sigmaMax > 0.0))
        return 0;
    for (int i = 1; i <= 29; ++i) {
        if (sigmaMax <= std::pow(2.0, (i - 1) / 4.0))
            return i;
    }
    return 29;
}

void TextStyle::renderInBackground(int canvasWidth, int canvasHeight) const
{
    TitleRenderJobs::instance().queue(*this, canvasWidth, canvasHeight);
}

QString textStyleKey(const TextStyle &s)
{
    const QChar bar = QLatin1Char('|');
    QString k;
    k.reserve(s.text.size() + 96);
    k += esc(s.text) + bar + esc(s.font) + bar + num(s.size) + bar + esc(s.color) + bar
        + esc(s.align) + bar;
    k += (s.vertical ? QStringLiteral("V") : QStringLiteral("H")) + bar;
    k += QString(s.bold ? QStringLiteral("B") : QStringLiteral("-"))
        + (s.italic ? QStringLiteral("I") : QStringLiteral("-")) + bar;
    k += num(s.wrap) + bar + num(s.linegap) + bar + num(s.outline) + bar + esc(s.outlinecolor) + bar;
    k += num(s.shadowx) + QLatin1Char(',') + num(s.shadowy) + bar + esc(s.shadowcolor) + bar;
    k += num(s.boxopacity) + bar + esc(s.boxcolor) + bar + num(s.boxpad);
    if (s.mono)
        k += QStringLiteral("|M");
    if (s.tracking != 0.0)
        k += QStringLiteral("|T") + num(s.tracking);
    if (s.underline)
        k += QStringLiteral("|U");
    if (s.weight >= 1)
        k += QStringLiteral("|W") + QString::number(s.weight);
    if (s.fit > 0.0)
        k += QStringLiteral("|F") + num(s.fit);
    if (s.stack > 0.0) {
        k += QStringLiteral("|K") + num(s.stack);
        if (s.turn)
            k += QLatin1Char('T');
    }
    if (s.chainOn)
        k += QStringLiteral("|C") + num(s.chainFill);
    for (const TitleRun &r : s.runs) {
        k += QStringLiteral("|R%1,%2,%3,%4,%5,%6%7%8")
                 .arg(r.from)
                 .arg(r.len)
                 .arg(esc(r.font), shortest(r.size), esc(r.color))
                 .arg(r.bold)
                 .arg(r.italic)
                 .arg(r.underline);
        if (r.hidden)
            k += QLatin1Char('h');
    }
    return k;
}

void parseTextStyle(const QVariantMap &map, TextStyle &s)
{
    using V = StyleValues;
    s.text = V::text(map, QStringLiteral("str"), QString());
    s.font = V::text(map, QStringLiteral("font"), QString());
    s.align = V::text(map, QStringLiteral("align"), QStringLiteral("Center"));
    s.color = V::text(map, QStringLiteral("color"), QStringLiteral("#ffffff"));
    s.size = V::number(map, QStringLiteral("size"), 72.0);
    s.rot = V::number(map, QStringLiteral("rot"), 0.0);
    s.x = V::number(map, QStringLiteral("x"), 50.0);
    s.y = V::number(map, QStringLiteral("y"), 50.0);
    s.op = V::number(map, QStringLiteral("op"), 100.0);
    s.vertical = V::flag(map, QStringLiteral("vertical"), false);
    s.bold = V::flag(map, QStringLiteral("bold"), false);
    s.italic = V::flag(map, QStringLiteral("italic"), false);
    s.tracking = V::number(map, QStringLiteral("tracking"), 0.0);
    s.underline = V::flag(map, QStringLiteral("underline"), false);
    s.weight = V::integer(map, QStringLiteral("weight"), 0);
    s.wrap = V::number(map, QStringLiteral("wrap"), 0.0);
    s.linegap = V::number(map, QStringLiteral("linegap"), 0.0);
    s.outline = V::number(map, QStringLiteral("outline"), 0.0);
    s.outlinecolor = V::text(map, QStringLiteral("outlinecolor"), QStringLiteral("#000000"));
    s.shadowx = V::number(map, QStringLiteral("shadowx"), 0.0);
    s.shadowy = V::number(map, QStringLiteral("shadowy"), 0.0);
    s.shadowcolor = V::text(map, QStringLiteral("shadowcolor"), QStringLiteral("#000000"));
    s.boxopacity = V::number(map, QStringLiteral("boxopacity"), 0.0);
    s.boxcolor = V::text(map, QStringLiteral("boxcolor"), QStringLiteral("#000000"));
    s.boxpad = V::number(map, QStringLiteral("boxpad"), 0.0);
    s.mono = V::flag(map, QStringLiteral("mono"), false);

    const QVariantMap anim = asMap(map.value(QStringLiteral("anim")));
    if (!anim.isEmpty() && V::flag(anim, QStringLiteral("on"), false)) {
        s.anim = TextAnimator::fromStyleMap(anim);
        s.hasGlyphEffects = true;
    }

    s.runs.clear();
    const qsizetype textLen = s.text.size();
    for (const QVariant &element : asList(map.value(QStringLiteral("runs")))) {
        const QVariantMap r = asMap(element);
        TitleRun run;
        run.from = V::integer(r, QStringLiteral("from"), 0);
        run.len = V::integer(r, QStringLiteral("len"), 0);
        if (run.len < 1 || run.from < 0 || run.from >= textLen)
            continue;
        run.len = int(std::min<qsizetype>(run.len, textLen - run.from));
        run.font = V::text(r, QStringLiteral("font"), QString());
        run.color = V::text(r, QStringLiteral("color"), QString());
        run.size = V::number(r, QStringLiteral("size"), 0.0);
        run.bold = V::integer(r, QStringLiteral("bold"), -1);
        run.italic = V::integer(r, QStringLiteral("italic"), -1);
        run.underline = V::integer(r, QStringLiteral("underline"), -1);
        run.hidden = V::flag(r, QStringLiteral("hidden"), false);
        s.runs.append(run);
    }

    s.fit = V::number(map, QStringLiteral("fit"), 0.0);
    s.stack = V::number(map, QStringLiteral("stack"), 0.0);

    const QVariantMap pop = asMap(map.value(QStringLiteral("pop")));
    const double exit = V::number(map, QStringLiteral("exit"), 0.0);
    if (!pop.isEmpty() || exit > 0.0) {
        s.popOn = true;
        s.popRun = V::integer(pop, QStringLiteral("run"), -1);
        s.popP = V::number(pop, QStringLiteral("p"), 1.0);
        s.exit = exit;
        s.hasGlyphEffects = true;
    }

    s.turn = V::flag(map, QStringLiteral("turn"), false);

    const QVariantMap chain = asMap(map.value(QStringLiteral("chain")));
    if (!chain.isEmpty()) {
        s.chainOn = true;
        s.chainK = V::integer(chain, QStringLiteral("k"), 0);
        s.chainVis = V::integer(chain, QStringLiteral("vis"), -1);
        s.chainSeed = V::integer(chain, QStringLiteral("seed"), 0);
        s.chainP = V::number(chain, QStringLiteral("p"), 1.0);
        s.chainZ = V::number(chain, QStringLiteral("z"), 0.0);
        s.chainFill = V::number(chain, QStringLiteral("fill"), 90.0);
        s.chainR = V::number(chain, QStringLiteral("r"), 1.0);
        s.hasGlyphEffects = true;
        s.boxopacity = 0.0;
    }

    s.key = textStyleKey(s);
}

QFont titleFont(const TextStyle &style)
{
    QFont font;
    if (!style.font.isEmpty())
        font.setFamily(style.font);
    font.setHintingPreference(QFont::PreferNoHinting);
    const int pixelSize = std::max(1, StyleValues::clampToInt(style.size));
    font.setPixelSize(pixelSize);
    int weight = style.bold ? 700 : 400;
    if (style.weight > 0)
        weight = std::clamp(style.weight, 100, 900);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(style.italic);
    if (style.tracking != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, pixelSize * style.tracking / 1000.0);
    return font;
}

bool titleSizeDrawable(const TextStyle &style)
{
    if (!(style.size <= maxTitlePixelSize))
        return false;
    for (const TitleRun &run : style.runs) {
        if (!(run.size <= maxTitlePixelSize))
            return false;
    }
    return true;
}

QColor styleColor(const QString &text, const QColor &fallback)
{
    if (text.isEmpty())
        return fallback;
    const QColor c(text);
    return c.isValid() ? c : fallback;
}

QColor runColor(const TextStyle &style, int runIndex)
{
    QString text = style.color;
    if (runIndex >= 0 && runIndex < style.runs.size() && !style.runs.at(runIndex).color.isEmpty())
        text = style.runs.at(runIndex).color;
    return styleColor(text, QColor(255, 255, 255));
}
