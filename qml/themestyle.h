#pragma once

#include <QString>
#include <QVariantMap>

// The style switches of a theme: where a theme changes a shape, a font or the window background
// rather than a colour. Read from the theme's style map; a missing member keeps the default.
struct ThemeStyle {
    bool ghostGo = false;
    bool flatTabs = false;
    int fontBump = 0;
    bool autoInk = false;
    QString bgImage;
    QString bgTile;
    double bgTileOpacity = 1;
    double rScale = 1;
    QString btnStyle;
    QString uiFont;
    QString mono = QStringLiteral("Consolas");
    bool hudFader = false;
    bool hudRings = false;

    // Flags count only when exactly true (not 1, not "true"); texts and the bump only when
    // truthy; the opacity and the radius scale whenever present, 0 included.
    static ThemeStyle fromMap(const QVariantMap &style);

    // Switch name to value, every switch present, as the interface reads them.
    QVariantMap toSwitches() const;

    // A text size after the theme's bump: sizes above 11 px stay fixed.
    double fontSize(double px) const;
    // A corner radius after the theme's scale, rounded to whole pixels (halves up) unless the
    // scale is exactly 1.
    double radius(double px) const;
};
