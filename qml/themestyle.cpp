#include "qml/themestyle.h"

#include <cmath>

namespace
{

bool exactlyTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Script truthiness of a stored value: 0, NaN, the empty text, false and a missing member are
// false.
bool truthy(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return !v.toString().isEmpty();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        return d != 0 && !std::isnan(d);
    }
    default:
        return true;
    }
}

} // namespace

ThemeStyle ThemeStyle::fromMap(const QVariantMap &style)
{
    ThemeStyle s;
    s.ghostGo = exactlyTrue(style.value(QStringLiteral("ghostGo")));
    s.flatTabs = exactlyTrue(style.value(QStringLiteral("flatTabs")));
    s.autoInk = exactlyTrue(style.value(QStringLiteral("autoInk")));
    s.hudFader = exactlyTrue(style.value(QStringLiteral("hudFader")));
    s.hudRings = exactlyTrue(style.value(QStringLiteral("hudRings")));
    const QVariant bump = style.value(QStringLiteral("fontBump"));
    if (truthy(bump))
        s.fontBump = int(bump.toDouble());
    const auto text = [&style](const char *key, QString &into) {
        const QVariant v = style.value(QLatin1String(key));
        if (truthy(v))
            into = v.toString();
    };
    text("bgImage", s.bgImage);
    text("bgTile", s.bgTile);
    text("btnStyle", s.btnStyle);
    text("font", s.uiFont);
    text("mono", s.mono);
    const auto number = [&style](const char *key, double &into) {
        const QVariant v = style.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            into = v.toDouble();
    };
    number("bgTileOpacity", s.bgTileOpacity);
    number("rScale", s.rScale);
    return s;
}

QVariantMap ThemeStyle::toSwitches() const
{
    return {
        {QStringLiteral("ghostGo"), ghostGo},
        {QStringLiteral("flatTabs"), flatTabs},
        {QStringLiteral("fontBump"), fontBump},
        {QStringLiteral("autoInk"), autoInk},
        {QStringLiteral("bgImage"), bgImage},
        {QStringLiteral("bgTile"), bgTile},
        {QStringLiteral("bgTileOpacity"), bgTileOpacity},
        {QStringLiteral("rScale"), rScale},
        {QStringLiteral("btnStyle"), btnStyle},
        {QStringLiteral("uiFont"), uiFont},
        {QStringLiteral("mono"), mono},
        {QStringLiteral("hudFader"), hudFader},
        {QStringLiteral("hudRings"), hudRings},
    };
}

double ThemeStyle::fontSize(double px) const
{
    return px <= 11 ? px + fontBump : px;
}

double ThemeStyle::radius(double px) const
{
    if (rScale == 1)
        return px;
    return std::floor(px * rScale + 0.5);
}
