#include "qml/masterlaw.h"

#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace
{

double orZero(double v)
{
    return std::isnan(v) ? 0.0 : v;
}

} // namespace

double MasterLaw::number(const QVariant &v)
{
    if (!v.isValid())
        return std::nan("");
    return JsConvert::number(QJsonValue::fromVariant(QmlCall::plain(v)));
}

double MasterLaw::limClamp(const QVariant &v, double lo, double hi)
{
    const double n = number(v);
    if (std::isnan(n))
        return lo;
    return std::min(hi, std::max(lo, n));
}

double MasterLaw::fromTravel(const QVariant &f, double lo, double hi)
{
    const double t = std::clamp(orZero(number(f)), 0.0, 1.0);
    return lo + t * (hi - lo);
}

double MasterLaw::toTravel(const QVariant &v, double lo, double hi)
{
    if (!(hi - lo > 0.0001))
        return 0;
    const double t = (number(v) - lo) / (hi - lo);
    return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
}

bool MasterLaw::normLimits(const QVariant &loV, const QVariant &hiV, double *outLo, double *outHi)
{
    double lo = number(loV);
    double hi = number(hiV);
    if (std::isnan(lo) || std::isnan(hi))
        return false;
    lo = std::clamp(lo, 0.0, 1.0);
    hi = std::clamp(hi, 0.0, 1.0);
    if (hi < lo + 0.01) {
        if (hi >= 0.01)
            lo = hi - 0.01;
        else
            hi = lo + 0.01;
    }
    *outLo = JsConvert::round(lo * 1000) / 1000;
    *outHi = JsConvert::round(hi * 1000) / 1000;
    return true;
}

double MasterLaw::speedFromFader(const QVariant &v)
{
    const double t = std::clamp(orZero(number(v)), 0.0, 1.0);
    return t <= 0.5 ? 2 * t : 1 + 6 * (t - 0.5);
}

double MasterLaw::faderFromSpeed(const QVariant &s)
{
    const double sp = std::clamp(orZero(number(s)), 0.0, 4.0);
    return sp <= 1 ? sp / 2 : 0.5 + (sp - 1) / 6;
}

double MasterLaw::speedFromFaderSnap(const QVariant &v)
{
    const double sp = speedFromFader(v);
    return std::abs(sp - 1) < 0.03 ? 1.0 : sp;
}

double MasterLaw::xfadeStep(const QVariant &x, const QVariant &dt, const QVariant &dur,
                            const QVariant &sp)
{
    // NaN arguments propagate as the script arithmetic would, except through max().
    const double pos = number(x);
    const double step = std::max(0.0, orZero(number(dt)));
    const double speed = std::max(0.0, orZero(number(sp)));
    const double len = std::max(0.05, orZero(number(dur)));
    return std::min(1.0, pos + step * speed / len);
}
