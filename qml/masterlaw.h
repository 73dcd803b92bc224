#pragma once

#include <QVariant>

// The laws of the operator's global controls: level clamping to the master limits, the
// fader travel of hardware and phone faders, the show speed fader and the cross-fade step.
// Values arrive as script values; anything that is not a number follows the rule given at
// each function.
class MasterLaw
{
public:
    // A script value as a number (Number(v)); NaN when it is none.
    static double number(const QVariant &v);

    // Not a number gives lo; otherwise clamped to lo..hi.
    static double limClamp(const QVariant &v, double lo, double hi);
    // The level at a fader travel (not a number counts 0), spanning lo..hi linearly.
    static double fromTravel(const QVariant &f, double lo, double hi);
    // The travel that shows a level; 0 when the range is (almost) empty.
    static double toTravel(const QVariant &v, double lo, double hi);

    // A limit pair brought into shape: both within 0..1, at least 0.01 apart, thousandths.
    // False when either is not a number.
    static bool normLimits(const QVariant &lo, const QVariant &hi, double *outLo, double *outHi);

    // Speed fader: travel 0..0.5 spans speed 0..1, travel 0.5..1 spans 1..4.
    static double speedFromFader(const QVariant &v);
    static double faderFromSpeed(const QVariant &s);
    // The same, snapped to exactly 1 within 0.03 of it.
    static double speedFromFaderSnap(const QVariant &v);

    static double xfadeStep(const QVariant &x, const QVariant &dt, const QVariant &dur,
                            const QVariant &sp);
};
