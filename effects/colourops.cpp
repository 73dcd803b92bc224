#include "effects/colourops.h"

#include "effects/effectparams.h"
#include "effects/effectsupport.h"
#include "engine/lutlibrary.h"

#include <QColor>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

constexpr double kPi = 3.141592653589793;

enum class Kind {
    BrightContrast,
    HueSat,
    Levels,
    Invert,
    Posterize,
    Mono,
    Sharpen,
    Edge,
    Scanlines,
    Noise,
    Vignette,
    RgbShift,
    Pixelate,
    LumaKey,
    Blur,
    Glow,
    Chroma,
    Tritone,
    Spill,
    LeaveColor,
    Lut,
    LayerCc,
};

const QHash<QString, Kind> &kinds()
{
    static const QHash<QString, Kind> table{
        {QStringLiteral("brightcontrast"), Kind::BrightContrast},
        {QStringLiteral("huesat"), Kind::HueSat},
        {QStringLiteral("levels"), Kind::Levels},
        {QStringLiteral("invert"), Kind::Invert},
        {QStringLiteral("posterize"), Kind::Posterize},
        {QStringLiteral("mono"), Kind::Mono},
        {QStringLiteral("sharpen"), Kind::Sharpen},
        {QStringLiteral("edge"), Kind::Edge},
        {QStringLiteral("scanlines"), Kind::Scanlines},
        {QStringLiteral("noise"), Kind::Noise},
        {QStringLiteral("vignette"), Kind::Vignette},
        {QStringLiteral("rgbshift"), Kind::RgbShift},
        {QStringLiteral("pixelate"), Kind::Pixelate},
        {QStringLiteral("lumakey"), Kind::LumaKey},
        {QStringLiteral("blur"), Kind::Blur},
        {QStringLiteral("glow"), Kind::Glow},
        {QStringLiteral("chroma"), Kind::Chroma},
        {QStringLiteral("tritone"), Kind::Tritone},
        {QStringLiteral("spill"), Kind::Spill},
        {QStringLiteral("leavecolor"), Kind::LeaveColor},
        {QStringLiteral("lut"), Kind::Lut},
        {QStringLiteral("layercc"), Kind::LayerCc},
    };
    return table;
}

QColor colourOf(const QString &text)
{
    return QColor::fromString(text);
}

// The key colour of a chroma key. Entries from before the key colour existed carry a hue.
QColor chromaKeyColour(const EffectEntry &entry, double t)
{
    QColor colour;
    const QString key = paramText(entry, QStringLiteral("keycolor"));
    if (!key.isEmpty()) {
        colour = colourOf(key);
    } else {
        const double hue = paramNumberOr(entry, t, QStringLiteral("hue"), 120.0);
        const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
        // A non-finite hue names no colour; QColor must not see it.
        if (std::isfinite(h))
            colour = QColor::fromHsvF(float(h / 360.0), 1.0f, 1.0f, 1.0f);
    }
    return colour.isValid() ? colour : QColor::fromRgbF(0.0f, 1.0f, 0.0f);
}

double unitClamped(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// The layer's own colour correction: key, value that leaves the picture unchanged.
struct CcSlot {
    const char *key;
    double identity;
};

constexpr std::array<CcSlot, 16> kCcSlots{{
    {"gR", 1.0},
    {"gG", 1.0},
    {"gB", 1.0},
    {"lR", 0.0},
    {"lG", 0.0},
    {"lB", 0.0},
    {"gam", 1.0},
    {"tmp", 0.0},
    {"tnt", 0.0},
    {"hue", 0.0},
    {"sat", 1.0},
    {nullptr, 0.0}, // reserved
    {"inB", 0.0},
    {"inW", 1.0},
    {"outB", 0.0},
    {"outW", 1.0},
}};

bool buildLayerCc(const EffectEntry &entry, double t, EffectOp &out)
{
    EffectOpColumns cols;
    cols.reserve(int(kCcSlots.size()));
    bool untouched = true;
    for (const CcSlot &slot : kCcSlots) {
        if (!slot.key) {
            cols << qint32(0);
            continue;
        }
        const double v = paramNumberOr(entry, t, QLatin1String(slot.key), slot.identity);
        untouched = untouched && nearlyEqual(v, slot.identity);
        cols << v;
    }
    // An untouched correction costs the renderer nothing.
    if (untouched)
        return false;
    out = makeEffectOp(EffectOpCode::LayerCc, 0.0, 0.0, 0.0, cols);
    return true;
}

} // namespace

bool buildColourOp(const EffectEntry &entry, double t, EffectOp &out)
{
    const auto it = kinds().constFind(entry.type);
    if (it == kinds().constEnd())
        return false;
    auto num = [&](const char *key) { return paramNumber(entry, t, QLatin1String(key)); };
    auto pct = [&](const char *key) { return num(key) / 100.0; };

    switch (it.value()) {
    case Kind::BrightContrast:
        out = makeEffectOp(EffectOpCode::BrightContrast, pct("brightness"), pct("contrast"), 0.0);
        return true;
    case Kind::HueSat:
        out = makeEffectOp(EffectOpCode::HueSat, num("hue") / 360.0, pct("saturation"), 0.0);
        return true;
    case Kind::Levels:
        out = makeEffectOp(EffectOpCode::Levels, num("exposure") / 50.0, pct("gamma"), 0.0);
        return true;
    case Kind::Invert:
        out = makeEffectOp(EffectOpCode::Invert, pct("amount"), 0.0, 0.0);
        return true;
    case Kind::Posterize:
        out = makeEffectOp(EffectOpCode::Posterize, num("levels"), 0.0, 0.0);
        return true;
    case Kind::Mono:
        out = makeEffectOp(EffectOpCode::Mono, pct("amount"), pct("threshold"), 0.0);
        return true;
    case Kind::Sharpen:
        out = makeEffectOp(EffectOpCode::Sharpen, pct("amount"), 0.0, 0.0);
        return true;
    case Kind::Edge:
        out = makeEffectOp(EffectOpCode::Edge, pct("amount"), 0.0, 0.0);
        return true;
    case Kind::Scanlines:
        out = makeEffectOp(EffectOpCode::Scanlines, pct("amount"), num("count"), 0.0);
        return true;
    case Kind::Noise:
        out = makeEffectOp(EffectOpCode::Noise, pct("amount"), 0.0, 0.0);
        return true;
    case Kind::Vignette:
        out = makeEffectOp(EffectOpCode::Vignette, pct("amount"), pct("radius"), 0.0);
        return true;
    case Kind::RgbShift:
        out = makeEffectOp(EffectOpCode::RgbShift, num("amount"), num("angle") * kPi / 180.0, 0.0);
        return true;
    case Kind::Pixelate:
        out = makeEffectOp(EffectOpCode::Pixelate, std::max(num("size"), 1.0), 0.0, 0.0);
        return true;
    case Kind::LumaKey:
        out = makeEffectOp(EffectOpCode::LumaKey, pct("threshold"), pct("softness"),
                           num("invert") >= 0.5 ? 1.0 : 0.0);
        return true;
    case Kind::Blur:
        out = makeEffectOp(EffectOpCode::Blur, num("radius"), 0.0, 0.0);
        return true;
    case Kind::Glow:
        out = makeEffectOp(EffectOpCode::Glow, pct("threshold"), num("radius"), pct("intensity"));
        return true;
    case Kind::Chroma: {
        EffectOpColumns cols;
        appendRgbCols(cols, chromaKeyColour(entry, t));
        cols << 0.0;
        out = makeEffectOp(EffectOpCode::Chroma, pct("tolerance"), pct("softness"), 0.0, cols);
        return true;
    }
    case Kind::Tritone: {
        EffectOpColumns cols;
        appendColourParam(cols, entry, QStringLiteral("shadows"));
        appendColourParam(cols, entry, QStringLiteral("mids"));
        appendColourParam(cols, entry, QStringLiteral("highs"));
        out = makeEffectOp(EffectOpCode::Tritone, pct("amount"), 0.0, 0.0, cols);
        return true;
    }
    case Kind::Spill: {
        EffectOpColumns cols;
        appendColourParam(cols, entry, QStringLiteral("keycolor"));
        cols << 0.0;
        appendColourParam(cols, entry, QStringLiteral("bgcolor"));
        out = makeEffectOp(EffectOpCode::Spill, pct("range"), pct("amount"), pct("tint"), cols);
        return true;
    }
    case Kind::LeaveColor: {
        const QColor leave = colourOf(paramColour(entry, QStringLiteral("colortoleave")));
        EffectOpColumns cols;
        appendRgbCols(cols, leave.isValid() ? leave : QColor::fromRgbF(1.0f, 0.0f, 0.0f));
        cols << (paramText(entry, QStringLiteral("match")) == QLatin1String("Using RGB") ? 0.0
                                                                                         : 1.0);
        out = makeEffectOp(
            EffectOpCode::LeaveColor,
            unitClamped(paramNumberOr(entry, t, QStringLiteral("amount"), 100.0) / 100.0),
            unitClamped(paramNumberOr(entry, t, QStringLiteral("tolerance"), 15.0) / 100.0),
            unitClamped(paramNumberOr(entry, t, QStringLiteral("softness"), 10.0) / 100.0), cols);
        return true;
    }
    case Kind::Lut: {
        const LutLibrary *library = LutLibrary::instance();
        if (!library)
            return false;
        const int index = library->indexOfName(paramText(entry, QStringLiteral("lut")));
        if (index < 0)
            return false;
        out = makeEffectOp(EffectOpCode::Lut, pct("intensity"), 0.0, double(index));
        return true;
    }
    case Kind::LayerCc:
        return buildLayerCc(entry, t, out);
    }
    return false;
}
