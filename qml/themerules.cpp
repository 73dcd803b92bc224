#include "qml/themerules.h"

#include "core/qmltypes.h"
#include "qml/themetable.h"

#include <QColor>

ZM_QML_TYPE(ThemeRules);

ThemeRules::ThemeRules(QObject *parent) : QObject(parent) {}

QVariantMap ThemeRules::themes() const
{
    return ThemeTable::instance().entriesMap();
}

QVariantList ThemeRules::themeList() const
{
    return ThemeTable::instance().themeListVariant();
}

QString ThemeRules::colourText(const QVariant &colour)
{
    if (colour.typeId() == QMetaType::QColor) {
        const QColor c = colour.value<QColor>();
        return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    }
    return colour.toString();
}

QVariant ThemeRules::token(const QString &theme, const QString &name, const QVariant &classic) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    if (!e)
        return classic;
    const auto it = e->tok.constFind(name);
    if (it != e->tok.cend())
        return it.value();
    if (e->rule) {
        if (const auto c = e->rule->apply(colourText(classic)))
            return *c;
    }
    return classic;
}

QVariant ThemeRules::literal(const QString &theme, const QVariant &colour) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    if (!e)
        return colour;
    const QString text = colourText(colour);
    const auto it = e->lgMap.constFind(text.toLower());
    if (it != e->lgMap.cend())
        return it.value();
    if (e->rule) {
        if (const auto c = e->rule->apply(text))
            return *c;
    }
    return colour;
}

double ThemeRules::fontSize(const QString &theme, double px) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    return e ? e->switches.fontSize(px) : ThemeStyle{}.fontSize(px);
}

double ThemeRules::radius(const QString &theme, double px) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    return e ? e->switches.radius(px) : px;
}

double ThemeRules::luminance(const QVariant &colour)
{
    const QColor c =
        colour.typeId() == QMetaType::QColor ? colour.value<QColor>() : QColor(colour.toString());
    // Plain components, not linear light: the threshold was chosen on these.
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

QString ThemeRules::ink(const QVariant &colour) const
{
    return luminance(colour) > 0.55 ? QStringLiteral("#101318") : QStringLiteral("#ffffff");
}

QVariant ThemeRules::recolor(const QVariant &colour, const QVariant &rule) const
{
    QVariant r = rule;
    if (r.metaType() == QMetaType::fromType<QJSValue>())
        r = r.value<QJSValue>().toVariant();
    if (const auto c = RecolorRule::fromMap(r.toMap()).apply(colourText(colour)))
        return *c;
    return colour;
}

QVariantMap ThemeRules::style(const QString &theme) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    return e ? e->style : QVariantMap{};
}

QVariantMap ThemeRules::switches(const QString &theme) const
{
    const ThemeEntry *e = ThemeTable::instance().entry(theme);
    return e ? e->switches.toSwitches() : ThemeStyle{}.toSwitches();
}

bool ThemeRules::themeOk(const QJSValue &id) const
{
    return id.isString() && ThemeTable::instance().themeOk(id.toString());
}
