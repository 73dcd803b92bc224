#include "effects/particleops.h"

#include "effects/effectparamreader.h"
#include "effects/effectparams.h"

#include <QColor>
#include <QStringList>

namespace
{

// Position of text in choices plus one, or 0 when it is none of them.
int choiceCode(const QString &text, const QStringList &choices)
{
    return int(choices.indexOf(text)) + 1;
}

class Reader : public EffectParamReader
{
public:
    using EffectParamReader::EffectParamReader;
    // Additive unless alpha blending is asked for by its exact name.
    int additive() const { return text("blend") == QLatin1String("Alpha") ? 0 : 1; }
    int showSource() const { return flag("hidesource") ? 0 : 1; }
};

EffectOp particles(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "keycolor");
    cols << r.pct("tolerance") << r.num("rate") << r.num("life") << r.pct("lifevar");
    cols << r.num("size") << r.pct("sizevar") << r.pct("sizeend");
    cols << r.num("speed") << r.pct("speedvar") << r.num("direction") << r.num("spread");
    cols << r.num("gravity") << r.num("wind") << r.pct("drag") << r.num("turbulence");
    cols << r.num("turbscale") / 10000.0;
    r.colour(cols, "color");
    r.colour(cols, "colorend");
    cols << r.pct("opacity");
    // The runtime reads these three slots as integers.
    cols << int(r.flag("inherit") ? 1 : 0) << r.additive();
    cols << double(choiceCode(r.text("shape"), {QStringLiteral("Streak"), QStringLiteral("Star"),
                                                QStringLiteral("Square")}));
    cols << r.num("streak") << r.num("amount") << r.showSource();
    return makeEffectOp(EffectOpCode::Particles, 0.0, 0.0, 0.0, cols);
}

EffectOp lightning(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "keycolor");
    cols << r.pct("tolerance");
    cols << double(
        choiceCode(r.text("target"), {QStringLiteral("Colour key"), QStringLiteral("Centre")}));
    cols << double(
        choiceCode(r.text("origin"), {QStringLiteral("Bottom"), QStringLiteral("Left"),
                                      QStringLiteral("Right"), QStringLiteral("Random edge")}));
    cols << r.num("interval") << r.pct("intervalvar") << r.num("duration") << r.num("bolts");
    cols << r.num("width") << r.pct("varywidth") << r.pct("pointy") << r.num("curve");
    cols << r.num("wrinkle") << r.num("detail") << r.num("wiggle") << r.num("jitter");
    cols << r.num("branches") << r.num("branchangle") << r.pct("branchlen") << r.num("varyend");
    cols << r.pct("reveal") << r.num("segments");
    r.colour(cols, "core");
    r.colour(cols, "glowcolor");
    cols << r.pct("glow") << r.num("glowwidth");
    return makeEffectOp(EffectOpCode::Lightning, r.pct("opacity"), r.additive(), r.showSource(),
                        cols);
}

EffectOp lattice(const Reader &r)
{
    EffectOpColumns cols;
    r.colour(cols, "keycolor");
    cols << r.pct("tolerance") << r.num("points") << r.num("distance") << r.num("links");
    cols << r.num("dotsize") << r.num("linewidth");
    r.colour(cols, "core");
    r.colour(cols, "glowcolor");
    cols << r.pct("glow") << r.num("glowwidth");
    // Slots 17, 19 and 20 are fixed ones the runtime's record layout expects.
    cols << 1.0 << r.num("speed") << 1.0 << 1.0;
    return makeEffectOp(EffectOpCode::Lattice, r.pct("opacity"), r.additive(), r.showSource(),
                        cols);
}

} // namespace

bool buildParticleOp(const EffectEntry &entry, double t, EffectOp &out)
{
    static constexpr EffectOpRow<const Reader &> rows[] = {
        {"particles", particles},
        {"lightning", lightning},
        {"lattice", lattice},
    };
    return buildFromRows(entry.type, rows, out, Reader(entry, t));
}
