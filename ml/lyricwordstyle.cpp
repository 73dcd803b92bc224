#include "ml/lyricwordstyle.h"

#include <QColor>
#include <QFont>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace
{

// Style numbers come from show files and scripts: NaN and infinities count as 0.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

double styleNumber(const QVariant &v)
{
    return finiteOrZero(v.toDouble());
}

} // namespace

int lyricWordPixelSize(double basePx, double zPercent)
{
    const double factor = std::clamp(finiteOrZero(zPercent) / 100.0, 0.7, 2.0);
    const double px = std::round(finiteOrZero(basePx * factor));
    return int(std::clamp(px, 6.0, double(lyricWordMaxPx)));
}

bool lyricWordFormat(const QVariant &style, double basePx, QTextCharFormat *format)
{
    QVariantMap map;
    if (style.typeId() == QMetaType::QVariantMap || style.typeId() == QMetaType::QVariantHash)
        map = style.toMap();
    if (map.isEmpty())
        return false;

    QTextCharFormat f;
    f.setBackground(QColor(255, 255, 255, 30));
    if (const auto c = map.constFind(QStringLiteral("c")); c != map.constEnd()) {
        const QColor colour(c->toString());
        if (colour.isValid())
            f.setForeground(colour);
    }
    if (const auto b = map.constFind(QStringLiteral("b")); b != map.constEnd())
        f.setFontWeight(styleNumber(*b) != 0.0 ? QFont::Bold : QFont::Normal);
    if (const auto i = map.constFind(QStringLiteral("i"));
        i != map.constEnd() && styleNumber(*i) != 0.0)
        f.setFontItalic(true);
    if (const auto u = map.constFind(QStringLiteral("u"));
        u != map.constEnd() && styleNumber(*u) != 0.0)
        f.setFontUnderline(true);
    if (const auto fam = map.constFind(QStringLiteral("f")); fam != map.constEnd()) {
        const QString family = fam->toString();
        if (!family.isEmpty())
            f.setFontFamilies(QStringList{family});
    }
    if (const auto z = map.constFind(QStringLiteral("z")); z != map.constEnd())
        f.setProperty(QTextFormat::FontPixelSize, lyricWordPixelSize(basePx, styleNumber(*z)));
    *format = f;
    return true;
}
