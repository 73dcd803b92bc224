#include "qml/programmix.h"

#include "qml/enginepump.h"
#include "qml/jsconvert.h"

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(ProgramMix);

ProgramMix::ProgramMix(QObject *parent) : QObject(parent) {}

PumpMix ProgramMix::pumpMixOf(const Inputs &in)
{
    PumpInputs p;
    p.transitioning = in.transitioning;
    p.transKind = in.transKind;
    p.incoming = in.incoming;
    p.live = in.live;
    p.xfade = in.xfade;
    p.transSoft = in.transSoft;
    return EnginePump::mixFor(p);
}

bool ProgramMix::wipeOn(const Inputs &in)
{
    return !in.produce && !in.useProgMix && pumpMixOf(in).wipe != 0;
}

double ProgramMix::wipeFraction(double xfade, double transSoft, double compW, double compH)
{
    const double f = xfade * (1.0 + transSoft * compH / std::max(1.0, compW));
    // A fade that has not begun (or a value that is not a number) uncovers nothing.
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

ProgramMix::DeckLook ProgramMix::deckLook(const Inputs &in, int deck)
{
    const PumpMix mix = pumpMixOf(in);
    const bool wipe = wipeOn(in);
    const bool incoming = in.incoming == deck;
    DeckLook look;
    look.opacity = in.produce ? 1.0 : (deck == 0 ? mix.alphaA : mix.alphaB);
    look.clip = wipe && incoming;
    look.width = look.clip ? in.viewWidth * wipeFraction(in.xfade, in.transSoft, in.compW, in.compH)
                           : in.viewWidth;
    look.z = in.transitioning && incoming ? 2 : 1;
    return look;
}

int ProgramMix::cappedSide(double side, double w, double h)
{
    const double big = std::max(w, h);
    if (!(big > colorBufferCap))
        return 0;
    return static_cast<int>(JsConvert::round(side * colorBufferCap / big));
}
