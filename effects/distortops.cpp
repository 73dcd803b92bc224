#include "effects/distortops.h"

#include "effects/effectparams.h"

#include <QColor>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;
// The kaleidoscope's rotation has always used this shorter pi; its presets depend on it.
constexpr double kKaleidoPi = 3.14159265;
// The interface's quality is a step count 1..8; the renderers take a fraction of 8.
constexpr double kQualityStep = 0.125;

enum class Kind {
    Wave,
    Twirl,
    Radial,
    Fire,
    Kaleido,
    BadTv,
    Halftone,
    Polar,
    Lens,
    Streak,
    GodRays,
    Crop,
    Mirror,
    MotionTile,
    Mask,
    Venetian,
    Turbulent,
};

const QHash<QString, Kind> &kinds()
{
    static const QHash<QString, Kind> table{
        {QStringLiteral("wave"), Kind::Wave},
        {QStringLiteral("twirl"), Kind::Twirl},
        {QStringLiteral("radial"), Kind::Radial},
        {QStringLiteral("fire"), Kind::Fire},
        {QStringLiteral("kaleido"), Kind::Kaleido},
        {QStringLiteral("badtv"), Kind::BadTv},
        {QStringLiteral("halftone"), Kind::Halftone},
        {QStringLiteral("polar"), Kind::Polar},
        {QStringLiteral("lens"), Kind::Lens},
        {QStringLiteral("streak"), Kind::Streak},
        {QStringLiteral("godrays"), Kind::GodRays},
        {QStringLiteral("crop"), Kind::Crop},
        {QStringLiteral("mirror"), Kind::Mirror},
        {QStringLiteral("motiontile"), Kind::MotionTile},
        {QStringLiteral("mask"), Kind::Mask},
        {QStringLiteral("venetian"), Kind::Venetian},
        {QStringLiteral("turbulent"), Kind::Turbulent},
    };
    return table;
}

// Position of the text in the list; 0 when it is none of them.
int choiceCode(const QString &text, const QStringList &choices)
{
    return std::max(0, int(choices.indexOf(text)));
}

const QStringList &displacementChoices()
{
    static const QStringList list{
        QStringLiteral("Turbulent"),
        QStringLiteral("Bulge"),
        QStringLiteral("Twist"),
        QStringLiteral("Turbulent Smoother"),
        QStringLiteral("Bulge Smoother"),
        QStringLiteral("Twist Smoother"),
        QStringLiteral("Vertical Displacement"),
        QStringLiteral("Horizontal Displacement"),
        QStringLiteral("Cross Displacement"),
    };
    return list;
}

const QStringList &pinningChoices()
{
    static const QStringList list{QStringLiteral("None"), QStringLiteral("All Edges"),
                                  QStringLiteral("Horizontal Edges"),
                                  QStringLiteral("Vertical Edges")};
    return list;
}

} // namespace

bool buildDistortOp(const EffectEntry &entry, double t, EffectOp &out)
{
    const auto it = kinds().constFind(entry.type);
    if (it == kinds().constEnd())
        return false;
    auto num = [&](const char *key) { return paramNumber(entry, t, QLatin1String(key)); };
    auto pct = [&](const char *key) { return num(key) / 100.0; };
    auto numOr = [&](const char *key, double fallback) {
        return paramNumberOr(entry, t, QLatin1String(key), fallback);
    };
    auto pctOr = [&](const char *key, double fallback) { return numOr(key, fallback) / 100.0; };
    // The at-least-half switch: a text value counts as 0.
    auto half = [&](const char *key, double fallback) {
        return numOr(key, fallback) >= 0.5 ? 1.0 : 0.0;
    };
    auto flag = [&](const char *key) { return paramFlag(entry, QLatin1String(key)) ? 1.0 : 0.0; };
    auto is = [&](const char *key, const char *choice) {
        return paramText(entry, QLatin1String(key)) == QLatin1String(choice) ? 1.0 : 0.0;
    };
    auto quality = [&]() { return num("quality") * kQualityStep; };

    switch (it.value()) {
    case Kind::Wave:
        out = makeEffectOp(EffectOpCode::Wave, pct("amount") * 0.1, num("frequency"), pct("speed"));
        return true;
    case Kind::Twirl:
        out = makeEffectOp(EffectOpCode::Twirl, num("angle") * kDegToRad, pct("radius"), 0.0);
        return true;
    case Kind::Radial:
        out = makeEffectOp(EffectOpCode::Radial, pct("amount"), 0.0, 0.0, {quality()});
        return true;
    case Kind::Fire: {
        EffectOpColumns cols;
        appendColourParam(cols, entry, QStringLiteral("srccolor"));
        cols << pct("speed") << quality();
        out = makeEffectOp(EffectOpCode::Fire, pct("tolerance"), pct("height"), pct("intensity"),
                           cols);
        return true;
    }
    case Kind::Kaleido:
        out = makeEffectOp(EffectOpCode::Kaleido, num("segments"), pct("amount"),
                           num("rotate") * kKaleidoPi / 180.0);
        return true;
    case Kind::BadTv:
        out = makeEffectOp(EffectOpCode::BadTv, pct("amount"), pct("colorbleed"), pct("noise"));
        return true;
    case Kind::Halftone:
        out = makeEffectOp(EffectOpCode::Halftone, num("size"), pct("amount"), flag("keepcolor"));
        return true;
    case Kind::Polar:
        out = makeEffectOp(EffectOpCode::Polar, pct("offset"), pct("amount"), is("mode", "Tunnel"));
        return true;
    case Kind::Lens:
        out = makeEffectOp(EffectOpCode::Lens, pct("distort"), pct("chroma"), flag("cutedges"));
        return true;
    case Kind::Streak: {
        EffectOpColumns cols;
        appendColourParam(cols, entry, QStringLiteral("tint"));
        cols << quality();
        out = makeEffectOp(EffectOpCode::Streak, pct("threshold"), num("length"), pct("intensity"),
                           cols);
        return true;
    }
    case Kind::GodRays:
        out = makeEffectOp(EffectOpCode::GodRays, pct("threshold"), pct("length"), pct("intensity"),
                           {quality()});
        return true;
    case Kind::Crop: {
        // Edge angles stay in degrees; the executor turns them.
        const EffectOpColumns cols{num("angleL"), num("angleT"), num("angleR"), num("angleB"),
                                   pct("l"),      pct("t"),      pct("r"),      pct("b")};
        out = makeEffectOp(EffectOpCode::Crop, is("space", "Canvas"), 0.0, 0.0, cols);
        return true;
    }
    case Kind::Mirror: {
        const double flips = half("flipx", 0.0) + 2.0 * half("flipy", 0.0);
        const EffectOpColumns cols{pctOr("centerx", 50.0), pctOr("centery", 50.0), 0.0, 0.0};
        out = makeEffectOp(EffectOpCode::Mirror, is("mode", "Quad (both axes)"),
                           numOr("angle", 0.0) * kDegToRad, flips, cols);
        return true;
    }
    case Kind::MotionTile: {
        // Older entries carried one "mirror" key for both directions.
        const double mirror = numOr("mirror", 0.0);
        const EffectOpColumns cols{pctOr("centerx", 50.0),
                                   pctOr("centery", 50.0),
                                   std::max(pctOr("outw", 100.0), 0.0),
                                   std::max(pctOr("outh", 100.0), 0.0),
                                   half("mirrorh", mirror),
                                   half("hshift", 0.0),
                                   half("mirrorv", mirror),
                                   0.0};
        out =
            makeEffectOp(EffectOpCode::MotionTile, std::max(pctOr("tilew", 100.0), 0.001),
                         std::max(pctOr("tileh", 100.0), 0.001), numOr("phase", 0.0) / 360.0, cols);
        return true;
    }
    case Kind::Mask: {
        const EffectOpColumns cols{pctOr("centerx", 50.0),
                                   pctOr("centery", 50.0),
                                   std::max(pctOr("width", 50.0), 0.0),
                                   std::max(pctOr("height", 50.0), 0.0),
                                   std::max(numOr("feather", 0.0), 0.0),
                                   numOr("expansion", 0.0),
                                   0.0,
                                   0.0};
        out = makeEffectOp(EffectOpCode::Mask, std::clamp(pctOr("opacity", 100.0), 0.0, 1.0),
                           half("invert", 0.0), is("shape", "Ellipse"), cols);
        return true;
    }
    case Kind::Venetian:
        out = makeEffectOp(EffectOpCode::Venetian, std::clamp(pctOr("completion", 0.0), 0.0, 1.0),
                           numOr("direction", 0.0) * kDegToRad, std::max(numOr("width", 10.0), 1.0),
                           {std::max(numOr("feather", 0.0), 0.0)});
        return true;
    case Kind::Turbulent: {
        // Speed is in turns per second, so the turbulence keeps evolving by itself.
        const double evolution =
            (numOr("speed", 0.0) * 360.0 * t + numOr("evolution", 0.0)) * kDegToRad;
        const EffectOpColumns cols{
            std::clamp(numOr("complexity", 1.0), 1.0, 10.0),
            evolution,
            pctOr("offsetx", 50.0),
            pctOr("offsety", 50.0),
            roundHalfAway(numOr("seed", 0.0)),
            double(choiceCode(paramText(entry, QStringLiteral("pinning")), pinningChoices())),
        };
        out = makeEffectOp(EffectOpCode::Turbulent, numOr("amount", 50.0),
                           std::max(numOr("size", 100.0), 1.0),
                           double(choiceCode(paramText(entry, QStringLiteral("displacement")),
                                             displacementChoices())),
                           cols);
        return true;
    }
    }
    return false;
}
