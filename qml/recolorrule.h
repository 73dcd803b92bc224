#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

// The per-theme rule that derives every interface colour a theme does not name from its classic
// value. It works in HSL: neutrals (greys and blue-greys) and coloured colours (accents, states)
// are moved differently; a light rule turns dark surfaces light and light text dark. Alpha
// always passes through.
struct RecolorRule {
    enum class Family { Red, Amber, Green, Blue, Violet };
    static constexpr int familyCount = 5;

    struct Hsl {
        double h = 0; // degrees, 0 <= h < 360
        double s = 0;
        double l = 0;
        double a = 1;
    };

    bool light = false;
    std::optional<double> ns;

    // Dark form.
    std::optional<double> nh;
    std::optional<double> nsMin;
    std::optional<double> txtBoost;
    std::array<std::optional<double>, familyCount> hue{};
    std::array<std::optional<double>, familyCount> sat{};

    // Light form: all of them are needed when light is set.
    double sA = 0, sB = 0, tK = 0, tintA = 0, tintB = 0, tintS = 0, accK = 0, accMax = 0;

    // Reads a rule written as a map (numbers, the boolean light, nested hue and sat maps keyed by
    // family name). Absent or non-numeric members are left out.
    static RecolorRule fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    // "#rrggbb" or "#aarrggbb" (the "#" optional, hex digits of either case); nullopt otherwise.
    static std::optional<Hsl> parse(QStringView text);
    static Family familyOf(double hueDeg);
    static bool isNeutral(const Hsl &c);
    static QString familyName(Family f);

    Hsl applyHsl(const Hsl &c) const;
    // The recoloured colour, or nullopt when the text is not a six or eight digit colour (the
    // caller then keeps its input unchanged).
    std::optional<QColor> apply(QStringView text) const;
};
