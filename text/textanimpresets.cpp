#include "text/textanimpresets.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace
{

TextAnimTrack constant(const char *key, double value)
{
    return TextAnimTrack{QString::fromLatin1(key), value, {}};
}

TextAnimTrack keyed(const char *key, QList<TextAnimKey> keys, double value = 0.0)
{
    return TextAnimTrack{QString::fromLatin1(key), value, std::move(keys)};
}

TextAnimKey linear(double time, double value)
{
    return TextAnimKey{time, value, 1, 0.0, 0.0, 0.0, 0.0};
}

QList<TextAnimPreset> buildPresets()
{
    QList<TextAnimPreset> p;
    p.append({QStringLiteral("Typewriter"),
              {keyed("animStart", {linear(0, 0), linear(2.5, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 1), constant("animShape", 1), constant("animSmooth", 0),
               constant("animOpacity", 0)}});
    p.append({QStringLiteral("Fade Up Characters"),
              {keyed("animStart", {linear(0, 0), linear(2, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 2), constant("animShape", 1), constant("animSmooth", 100),
               constant("animOpacity", 0)}});
    p.append({QStringLiteral("Fade Up Words"),
              {keyed("animStart", {linear(0.3333, 0), linear(1.5, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 3), constant("animShape", 1), constant("animSmooth", 100),
               constant("animOpacity", 0)}});
    p.append({QStringLiteral("Fade Up Lines"),
              {keyed("animStart", {linear(0.3333, 0), linear(3.5, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 4), constant("animShape", 1), constant("animSmooth", 100),
               constant("animOpacity", 0)}});
    p.append({QStringLiteral("Fade Out By Character"),
              {keyed("animStart", {linear(0.5, 0), linear(2.4667, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 2), constant("animMode", 2), constant("animShape", 1),
               constant("animSmooth", 100), constant("animOpacity", 0)}});
    p.append({QStringLiteral("Blur In By Word"),
              {keyed("animOffset", {linear(0, -50), linear(1.9997, 100)}, -50), constant("animStart", 0),
               constant("animEnd", 50), constant("animBasedOn", 3), constant("animShape", 2),
               constant("animSmooth", 100), constant("animOpacity", 0), constant("animBlurX", 184),
               constant("animBlurY", 277)}});
    p.append({QStringLiteral("Slide Up By Character"),
              {keyed("animOffset",
                     {TextAnimKey{0, -100, 1, 0.0, 0.3333, -1.7801, 0.0001},
                      TextAnimKey{1.998, 100, 1, -5.1972, 0.3723, 0.0, 0.3333}},
                     -100),
               constant("animStart", 13), constant("animEnd", 100), constant("animBasedOn", 1),
               constant("animShape", 2), constant("animSmooth", 100), constant("animEaseLow", 100),
               constant("animOpacity", 0), constant("animPosY", 7445)}});
    p.append({QStringLiteral("Scale In By Word"),
              {keyed("animStart", {linear(0, 0), linear(2, 100)}), constant("animEnd", 100),
               constant("animBasedOn", 3), constant("animShape", 1), constant("animSmooth", 100),
               constant("animScaleX", 0), constant("animScaleY", 0)}});
    p.append({QStringLiteral("Increase Tracking"),
              {constant("animSelector", 0),
               keyed("animTracking",
                     {TextAnimKey{1, 0, 2, 0.0, 0.3333, 0.0, 0.3333}, TextAnimKey{2, 40, 2, 0.0, 0.3333, 0.0, 0.3333}},
                     0)}});
    p.append({QStringLiteral("Random Fade In"),
              {keyed("animStart", {TextAnimKey{0, 0, 1, 0.0, 0.1667, 0.0, 0.0}, TextAnimKey{1.5, 100, 1, 0.0, 0.0, 0.0, 0.1667}}),
               constant("animEnd", 100), constant("animBasedOn", 2), constant("animShape", 1),
               constant("animSmooth", 100), constant("animRandom", 1), constant("animOpacity", 0)}});
    return p;
}

double bezierPoint(double s, double p1, double p2)
{
    const double m = 1.0 - s;
    return 3.0 * m * m * s * p1 + 3.0 * m * s * s * p2 + s * s * s;
}

} // namespace

const QList<TextAnimPreset> &textAnimPresets()
{
    // A function-local static is initialised once, thread-safely.
    static const QList<TextAnimPreset> presets = buildPresets();
    return presets;
}

const TextAnimPreset *findTextAnimPreset(const QString &name)
{
    for (const TextAnimPreset &p : textAnimPresets()) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

QStringList textAnimPresetNameList()
{
    QStringList names;
    for (const TextAnimPreset &p : textAnimPresets())
        names.append(p.name);
    return names;
}

double evalTextAnimTrack(const QList<TextAnimKey> &keys, double t)
{
    const qsizetype n = keys.size();
    if (n == 0)
        return 0.0;
    // A time that is not a number reads as the start.
    if (!(t > keys.first().time))
        return keys.first().value;
    if (t >= keys.last().time)
        return keys.last().value;
    qsizetype c = 0;
    while (t > keys.at(c + 1).time && c + 2 < n)
        ++c;
    if (t > keys.at(c + 1).time)
        return keys.last().value;
    const TextAnimKey &a = keys.at(c);
    const TextAnimKey &b = keys.at(c + 1);
    const double dt = b.time - a.time;
    if (dt <= 1e-9)
        return b.value;
    if (a.interp == 3)
        return a.value;
    const double u = (t - a.time) / dt;
    const double diff = b.value - a.value;
    if (a.interp != 2 && b.interp != 2)
        return a.value + diff * u;
    const double x1 = std::clamp(a.outInfl, 0.0, 1.0);
    const double inInfl = std::clamp(b.inInfl, 0.0, 1.0);
    const double x2 = 1.0 - inInfl;
    double y1 = 0.0;
    double y2 = 1.0;
    if (diff != 0.0) {
        y1 = dt * a.outSpeed * x1 / diff;
        y2 = 1.0 - dt * b.inSpeed * inInfl / diff;
    }
    double lo = 0.0, hi = 1.0, s = 0.5;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2.0;
        if (u > bezierPoint(s, x1, x2))
            lo = s;
        else
            hi = s;
    }
    return a.value + diff * bezierPoint(s, y1, y2);
}

void setTextAnimatorParam(TextAnimator &a, const QString &key, double value)
{
    // Truncation of a huge or non-finite value would be undefined; clamp first.
    const auto truncated = [value]() {
        if (std::isnan(value))
            return 0;
        return int(std::clamp(value, -2147483648.0, 2147483647.0));
    };
    const bool flag = value != 0.0 || std::isnan(value);
    if (key == QLatin1String("animSelector"))
        a.selector = flag;
    else if (key == QLatin1String("animBasedOn"))
        a.basedOn = truncated();
    else if (key == QLatin1String("animMode"))
        a.mode = truncated();
    else if (key == QLatin1String("animShape"))
        a.shape = truncated();
    else if (key == QLatin1String("animStart"))
        a.start = value;
    else if (key == QLatin1String("animEnd"))
        a.end = value;
    else if (key == QLatin1String("animOffset"))
        a.offset = value;
    else if (key == QLatin1String("animAmount"))
        a.amount = value;
    else if (key == QLatin1String("animSmooth"))
        a.smooth = value;
    else if (key == QLatin1String("animEaseHigh"))
        a.easeHigh = value;
    else if (key == QLatin1String("animEaseLow"))
        a.easeLow = value;
    else if (key == QLatin1String("animRandom"))
        a.random = flag;
    else if (key == QLatin1String("animSeed"))
        a.seed = truncated();
    else if (key == QLatin1String("animOpacity"))
        a.opacity = value;
    else if (key == QLatin1String("animPosX"))
        a.posX = value;
    else if (key == QLatin1String("animPosY"))
        a.posY = value;
    else if (key == QLatin1String("animScaleX"))
        a.scaleX = value;
    else if (key == QLatin1String("animScaleY"))
        a.scaleY = value;
    else if (key == QLatin1String("animRotation"))
        a.rotation = value;
    else if (key == QLatin1String("animTracking"))
        a.tracking = value;
    else if (key == QLatin1String("animBlurX"))
        a.blurX = value;
    else if (key == QLatin1String("animBlurY"))
        a.blurY = value;
}

TextAnimator presetAnimatorAt(const QString &name, double t)
{
    TextAnimator a;
    const TextAnimPreset *preset = findTextAnimPreset(name);
    if (!preset)
        return a;
    a.enabled = true;
    for (const TextAnimTrack &track : preset->tracks)
        setTextAnimatorParam(a, track.key, track.keys.isEmpty() ? track.value : evalTextAnimTrack(track.keys, t));
    return a;
}

QVariantList textAnimPresetParamList(const QString &name)
{
    QVariantList out;
    const TextAnimPreset *preset = findTextAnimPreset(name);
    if (!preset)
        return out;
    for (const TextAnimTrack &track : preset->tracks) {
        QVariantMap m{{QStringLiteral("key"), track.key}, {QStringLiteral("value"), track.value}};
        if (!track.keys.isEmpty()) {
            QVariantList keys;
            for (const TextAnimKey &k : track.keys) {
                keys.append(QVariantMap{{QStringLiteral("t"), k.time},
                                        {QStringLiteral("v"), k.value},
                                        {QStringLiteral("interp"), k.interp},
                                        {QStringLiteral("inSpeed"), k.inSpeed},
                                        {QStringLiteral("inInfl"), k.inInfl},
                                        {QStringLiteral("outSpeed"), k.outSpeed},
                                        {QStringLiteral("outInfl"), k.outInfl}});
            }
            m.insert(QStringLiteral("keys"), keys);
        }
        out.append(m);
    }
    return out;
}
