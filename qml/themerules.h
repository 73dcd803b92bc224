#pragma once

#include <QJSValue>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What the theme singleton document asks of the theme: token resolution, literal colours, text
// sizes, radii, label ink and the style switches. Every call takes the theme id, so a binding
// that calls it re-evaluates when the document's theme changes.
class ThemeRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap themes READ themes CONSTANT)
    Q_PROPERTY(QVariantList themeList READ themeList CONSTANT)

public:
    explicit ThemeRules(QObject *parent = nullptr);

    QVariantMap themes() const;
    QVariantList themeList() const;

    // A token's value in a theme: the entry's own value, else the recolour of the classic value,
    // else the classic value itself (as given).
    Q_INVOKABLE QVariant token(const QString &theme, const QString &name,
                               const QVariant &classic) const;
    // A literal interface colour in a theme: the entry's replacement, else its recolour, else the
    // literal unchanged.
    Q_INVOKABLE QVariant literal(const QString &theme, const QVariant &colour) const;
    Q_INVOKABLE double fontSize(const QString &theme, double px) const;
    Q_INVOKABLE double radius(const QString &theme, double px) const;
    // "#101318" on light faces, "#ffffff" on dark ones.
    Q_INVOKABLE QString ink(const QVariant &colour) const;
    Q_INVOKABLE QVariant recolor(const QVariant &colour, const QVariant &rule) const;
    // The theme's style map as written (empty for classic) and every switch with its value.
    Q_INVOKABLE QVariantMap style(const QString &theme) const;
    Q_INVOKABLE QVariantMap switches(const QString &theme) const;
    // True only for a text that is one of the choosable theme ids.
    Q_INVOKABLE bool themeOk(const QJSValue &id) const;

    // The text of a colour value as the script form writes it: "#rrggbb" when opaque, else
    // "#aarrggbb"; other values as their text.
    static QString colourText(const QVariant &colour);
    static double luminance(const QVariant &colour);
};
