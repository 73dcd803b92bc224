#include "qml/themestyle.h"

#include "qml/jsconvert.h"

namespace
{

bool exactlyTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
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
    if (JsConvert::truthy(bump))
        s.fontBump = int(bump.toDouble());
    const auto text = [&style](const char *key, QString &into) {
        const QVariant v = style.value(QLatin1String(key));
        if (JsConvert::truthy(v))
            into = v.toString();
    };
    text("bgImage", s.bgImage);
    text("bgTile", s.bgTile);
    text("btnStyle", s.btnStyle);
    text("font", s.uiFont);
    text("mono", s.mono);
    const auto number = [&style](const char *key, double &into) {
        const QVariant v = style.value(QLatin1String(key));
        if (!JsConvert::isNone(v))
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
    return JsConvert::round(px * rScale);
}
