#include "effects/generatorops.h"

#include "effects/effectparamreader.h"
#include "effects/effectparams.h"
#include "effects/effectsupport.h"
#include "media/audiobands.h"

#include <QColor>
#include <QStringList>

#include <algorithm>

namespace
{

double flagOf(bool on)
{
    return on ? 1.0 : 0.0;
}

// Position of text in choices plus first, or fallback when it is none of them.
double choiceCode(const QString &text, const QStringList &choices, int first, int fallback)
{
    const qsizetype at = choices.indexOf(text);
    return at < 0 ? fallback : first + int(at);
}

// 1 when the generator is drawn over the layer's own picture instead of replacing it.
class Reader : public EffectParamReader
{
public:
    using EffectParamReader::EffectParamReader;
    double over() const { return keepsLayer(entry()); }
};

EffectOp clouds(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "skytop");
    cols << r.pct("sunsize");
    r.colour(cols, "skyhorizon");
    cols << r.pct("density");
    r.colour(cols, "cloudcolor");
    cols << r.pct("scale");
    cols << r.pct("sunx") << r.pct("suny") << r.num("drift") << r.pct("swirl");
    cols << r.pct("sun") << r.pct("horizon") << 0.0 << 0.0;
    return makeEffectOp(EffectOpCode::Clouds, r.pct("coverage"), r.pct("speed"), r.pct("amount"),
                        cols);
}

EffectOp ocean(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "deepcolor");
    // This angle keeps the short form of pi the ocean was first tuned with.
    cols << r.num("direction") * 3.14159265 / 180.0;
    r.colour(cols, "skycolor");
    cols << r.pct("wavescale");
    r.colour(cols, "suncolor");
    cols << r.pct("glitter");
    cols << r.pct("sunx") << r.pct("suny") << r.pct("horizon") << 0.0;
    cols << r.pct("fresnel") << r.pct("foam") << r.pct("ripple") << 0.0;
    return makeEffectOp(EffectOpCode::Ocean, r.pct("waveheight"), r.pct("speed"), r.pct("amount"),
                        cols);
}

EffectOp audioMeter(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("thickness");
    r.colour(cols, "bgcolor");
    cols << r.pct("bgopacity");
    cols << choiceCode(r.text("style"),
                       {QStringLiteral("VU meter"), QStringLiteral("Spectrum bars")}, 1, 0);
    cols << r.num("bars") << r.over();
    cols << flagOf(r.text("mirror") == QLatin1String("From the centre"));
    cols << flagOf(r.text("source") == QLatin1String("Live input"));
    return makeEffectOp(EffectOpCode::AudioMeter, r.pct("sensitivity"), 0.0, r.pct("opacity"),
                        cols);
}

EffectOp generativeNoise(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("contrast");
    r.colour(cols, "color2");
    cols << 0.0 << r.num("octaves") << r.num("seed") << r.over();
    cols << flagOf(r.text("mode") == QLatin1String("Colour"));
    return makeEffectOp(EffectOpCode::GNoise, r.num("scale"), r.pct("speed"), r.pct("opacity"),
                        cols);
}

EffectOp checker(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("offsetx");
    r.colour(cols, "color2");
    cols << r.pct("offsety") << 0.0 << 0.0 << r.over() << 0.0;
    return makeEffectOp(EffectOpCode::Checker, r.pct("cell"), 0.0, r.pct("opacity"), cols);
}

EffectOp grid(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("stepy");
    r.colour(cols, "bgcolor");
    cols << r.pct("bgopacity") << r.num("subdiv") << 0.0 << r.over() << 0.0;
    return makeEffectOp(EffectOpCode::Grid, r.pct("stepx"), r.num("thickness") / 1000.0,
                        r.pct("opacity"), cols);
}

EffectOp radioWaves(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("thickness");
    r.colour(cols, "bgcolor");
    cols << r.pct("bgopacity") << r.pct("centerx") << r.pct("centery") << r.over()
         << r.pct("decay");
    return makeEffectOp(EffectOpCode::RadioWaves, r.pct("period"), r.pct("speed"), r.pct("opacity"),
                        cols);
}

EffectOp starBurst(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << 0.0;
    r.colour(cols, "bgcolor");
    cols << r.pct("bgopacity") << r.pct("centerx") << r.pct("centery") << r.over() << 0.0;
    // The shader turns the rotation into radians itself.
    cols << r.num("rotation") << r.pct("spread") << r.pct("decay") << 0.0;
    return makeEffectOp(EffectOpCode::Starburst, r.num("rays"), r.pct("length"), r.pct("opacity"),
                        cols);
}

EffectOp gradientRamp(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "color");
    cols << r.pct("startx");
    r.colour(cols, "color2");
    cols << r.pct("starty") << r.pct("endx") << r.pct("endy");
    // This generator names its overlay mode differently from the others.
    cols << flagOf(r.text("over") == QLatin1String("Blend with the layer")) << 0.0;
    return makeEffectOp(EffectOpCode::GradRamp, flagOf(r.text("shape") == QLatin1String("Radial")),
                        r.pct("scatter"), r.pct("opacity"), cols);
}

// "Low", "Mid" and "High" name their bands; any other text the overall level. 0 without an
// audio engine.
double audioBandNow(const QString &band)
{
    const int number = band == QLatin1String("Low")    ? 1
                       : band == QLatin1String("Mid")  ? 2
                       : band == QLatin1String("High") ? 3
                                                       : 4;
    return audioBandLevel(number).value_or(0.0f);
}

EffectOp cardDance(const Reader &r)
{
    EffectOpColumns cols;
    cols << choiceCode(r.text("control"),
                       {QStringLiteral("Linear gradient"), QStringLiteral("Radial gradient"),
                        QStringLiteral("Noise"), QStringLiteral("Audio")},
                       1, 0);
    cols << r.num("ctrlangle") << r.num("ctrlscale") << r.pct("ctrlspeed");
    cols << r.pct("posx") << r.pct("posy") << r.pct("posz") << r.num("rotation");
    cols << r.pct("scale") << r.pct("gap") << r.over() << 0.0;
    r.colour(cols, "bgcolor");
    cols << r.pct("bgopacity") << r.num("columns") << r.num("rows");
    // The audio control follows the band named by "band", sampled once for this op.
    cols << audioBandNow(r.text("band")) << 0.0;
    return makeEffectOp(EffectOpCode::CardDance, 0.0, 0.0, r.pct("opacity"), cols);
}

EffectOp starField(const Reader &r)
{
    EffectOpColumns cols;
    cols << std::clamp(r.pctOr("shading", 0.0), 0.0, 1.0) << r.numOr("speed", 1.0)
         << r.numOr("phase", 0.0) << std::clamp(r.pctOr("blend", 0.0), 0.0, 1.0);
    return makeEffectOp(EffectOpCode::StarField, std::max(r.numOr("gridspacing", 4.0), 1.0),
                        std::max(r.numOr("size", 45.0), 0.0),
                        std::max(r.numOr("scatter", 100.0), 0.0), cols);
}

EffectOp aurora(const Reader &r)
{
    const EffectEntry &entry = r.entry();
    // The two light colours have their own defaults; a present key still reads as a colour text.
    auto colourOr = [&entry](EffectOpColumns &cols, const QString &key, const char *fallback) {
        appendColourCols(cols, hasParam(entry, key) ? paramColour(entry, key)
                                                : QString::fromLatin1(fallback));
    };
    EffectOpColumns cols;
    colourOr(cols, QStringLiteral("colorlow"), "#2eff8c");
    cols << r.pctOr("speed", 30.0);
    colourOr(cols, QStringLiteral("colorhigh"), "#8c38ff");
    cols << std::clamp(r.pctOr("horizon", 75.0), 0.0, 1.5);
    r.colour(cols, "bgcolor");
    cols << std::clamp(r.pctOr("bgopacity", 0.0), 0.0, 1.0);
    cols << std::max(r.pctOr("waviness", 50.0), 0.0);
    cols << std::clamp(r.pctOr("rays", 60.0), 0.0, 1.0);
    cols << std::max(r.pctOr("scale", 100.0), 0.05);
    cols << r.over();
    return makeEffectOp(EffectOpCode::Aurora, std::max(r.pctOr("intensity", 100.0), 0.0),
                        std::clamp(r.pctOr("height", 45.0), 0.02, 2.0),
                        std::clamp(r.pctOr("opacity", 100.0), 0.0, 1.0), cols);
}

} // namespace

bool buildGeneratorOp(const EffectEntry &entry, double t, EffectOp &out)
{
    static constexpr EffectOpRow<const Reader &> rows[] = {
        {"clouds", clouds},
        {"ocean", ocean},
        {"audiometer", audioMeter},
        {"gnoise", generativeNoise},
        {"checker", checker},
        {"grid", grid},
        {"radiowaves", radioWaves},
        {"gradramp", gradientRamp},
        {"carddance", cardDance},
        {"starburst", starBurst},
        {"starfield", starField},
        {"aurora", aurora},
    };
    return buildFromRows(entry.type, rows, out, Reader(entry, t));
}
