#include "effects/matteops.h"

#include "effects/effectparams.h"

#include <algorithm>

namespace
{

double number(const EffectEntry &e, double t, const char *key, double fallback)
{
    return paramNumberOr(e, t, QLatin1String(key), fallback);
}

// The at-least-half switch form: a text value reads as 0 and so counts as off.
bool on(const EffectEntry &e, double t, const char *key, double fallback)
{
    return number(e, t, key, fallback) >= 0.5;
}

double bit(const EffectEntry &e, double t, const char *key, double fallback, int value)
{
    return on(e, t, key, fallback) ? value : 0;
}

bool textIs(const EffectEntry &e, const char *key, const char *value)
{
    return paramText(e, QLatin1String(key)) == QLatin1String(value);
}

int choice(const EffectEntry &e, const char *key, std::initializer_list<const char *> names,
           int fallback)
{
    const QString value = paramText(e, QLatin1String(key));
    int i = 0;
    for (const char *name : names) {
        if (value == QLatin1String(name))
            return i;
        ++i;
    }
    return fallback;
}

// Another layer of the composition, counted from 1 at the top of the timeline.
double layerNumber(const EffectEntry &e, double t, double fallback)
{
    return std::max(roundHalfAway(number(e, t, "layer", fallback)), 1.0);
}

double analysisHeight(const EffectEntry &e)
{
    if (textIs(e, "analysis", "480p"))
        return 480.0;
    if (textIs(e, "analysis", "1080p"))
        return 1080.0;
    return 720.0;
}

// Exact sync (each frame waits for its own result) unless the fast mode is chosen.
double exactSyncBit(const EffectEntry &e, int value)
{
    return textIs(e, "sync", "Fast") ? 0.0 : value;
}

EffectOp trailsOp(const EffectEntry &e, double t)
{
    return makeEffectOp(EffectOpCode::Trails,
                        std::clamp(number(e, t, "feedback", 90.0) / 100.0, 0.0, 0.99),
                        textIs(e, "mode", "Lighten") ? 1.0 : 0.0, 0.0);
}

EffectOp trackMatteOp(const EffectEntry &e, double t)
{
    const int mode =
        choice(e, "matte",
               {"Alpha matte", "Alpha inverted matte", "Luma matte", "Luma inverted matte"}, 0);
    return makeEffectOp(EffectOpCode::TrackMatte, mode, bit(e, t, "hidematte", 1.0, 1), 0.0);
}

EffectOp echoOp(const EffectEntry &e, double t)
{
    const int op = choice(
        e, "operator",
        {"Add", "Maximum", "Minimum", "Screen", "Composite in back", "Composite in front", "Blend"},
        0);
    const EffectOpColumns cols{std::clamp(number(e, t, "start", 100.0) / 100.0, 0.0, 1.0),
                               std::clamp(number(e, t, "decay", 100.0) / 100.0, 0.0, 1.0), 0.0,
                               0.0};
    // Only earlier frames exist, so a positive time means the current frame.
    return makeEffectOp(EffectOpCode::Echo, std::min(number(e, t, "echotime", -0.033), 0.0),
                        std::clamp(roundHalfAway(number(e, t, "count", 1.0)), 1.0, 30.0), op, cols);
}

EffectOp setMatteOp(const EffectEntry &e, double t)
{
    const int channel = choice(e, "usefor",
                               {"Red Channel", "Green Channel", "Blue Channel", "Alpha Channel",
                                "Luminance", "Hue", "Lightness", "Saturation", "Full", "Off"},
                               3);
    const double flags = bit(e, t, "invert", 0.0, 1) + bit(e, t, "composite", 1.0, 2) +
                         bit(e, t, "premult", 1.0, 4) + bit(e, t, "stretch", 1.0, 8) +
                         bit(e, t, "hidematte", 1.0, 16);
    return makeEffectOp(EffectOpCode::SetMatte, channel, flags, layerNumber(e, t, 1.0));
}

EffectOp posterizeTimeOp(const EffectEntry &e, double t)
{
    return makeEffectOp(EffectOpCode::PosterizeTime,
                        std::clamp(number(e, t, "fps", 12.0), 1.0, 99.0), 0.0, 0.0);
}

EffectOp dispMapOp(const EffectEntry &e, double t)
{
    const std::initializer_list<const char *> channels{
        "Red",       "Green",      "Blue", "Alpha", "Luminance", "Hue",
        "Lightness", "Saturation", "Full", "Off",   "Half"};
    const int horizontal = choice(e, "usefor_h", channels, 0);
    const int vertical = choice(e, "usefor_v", channels, 1);
    const double flags =
        bit(e, t, "stretch", 0.0, 8) + bit(e, t, "hidematte", 1.0, 16) + bit(e, t, "wrap", 0.0, 32);
    const EffectOpColumns cols{number(e, t, "max_h", 5.0), number(e, t, "max_v", 5.0)};
    return makeEffectOp(EffectOpCode::DispMap, vertical * 16 + horizontal, flags,
                        layerNumber(e, t, 1.0), cols);
}

EffectOp timeDisplaceOp(const EffectEntry &e, double t)
{
    const double flags = bit(e, t, "stretch", 1.0, 8) + bit(e, t, "hidematte", 1.0, 16);
    const EffectOpColumns cols{std::clamp(number(e, t, "resolution", 60.0), 1.0, 120.0)};
    return makeEffectOp(EffectOpCode::TimeDisplace,
                        std::clamp(number(e, t, "maxtime", 1.0), 0.0, 10.0), flags,
                        layerNumber(e, t, 1.0), cols);
}

EffectOp personMatteOp(const EffectEntry &e, double t)
{
    const double flags =
        bit(e, t, "invert", 0.0, 1) + (textIs(e, "output", "Matte") ? 2 : 0) + exactSyncBit(e, 4);
    return makeEffectOp(EffectOpCode::PersonMatte,
                        std::clamp(number(e, t, "threshold", 50.0) / 100.0, 0.0, 1.0),
                        std::clamp(number(e, t, "softness", 10.0) / 100.0, 0.0, 0.5), flags,
                        EffectOpColumns{analysisHeight(e)});
}

EffectOp bodyTrackOp(const EffectEntry &e, double t)
{
    const int point = choice(e, "point",
                             {"Head top", "Forehead", "Eyes", "Nose", "Mouth", "Chin", "Neck",
                              "Chest", "Left shoulder", "Right shoulder", "Left hand", "Right hand",
                              "Hips", "Left foot", "Right foot"},
                             2);
    const double flags = bit(e, t, "followpos", 1.0, 1) + bit(e, t, "followscale", 1.0, 2) +
                         bit(e, t, "followtilt", 1.0, 4) + bit(e, t, "follow3d", 1.0, 8) +
                         exactSyncBit(e, 16);
    const EffectOpColumns cols{std::clamp(number(e, t, "size", 100.0), 1.0, 1000.0),
                               number(e, t, "offsetx", 0.0), number(e, t, "offsety", 0.0),
                               std::clamp(number(e, t, "smoothing", 30.0), 0.0, 100.0),
                               analysisHeight(e)};
    return makeEffectOp(EffectOpCode::BodyTrack, layerNumber(e, t, 2.0), point, flags, cols);
}

} // namespace

bool buildMatteOp(const EffectEntry &entry, double t, EffectOp &out)
{
    static constexpr EffectOpRow<const EffectEntry &, double> rows[] = {
        {"trails", trailsOp},
        {"trackmatte", trackMatteOp},
        {"echo", echoOp},
        {"setmatte", setMatteOp},
        {"posterizetime", posterizeTimeOp},
        {"dispmap", dispMapOp},
        {"timedisplace", timeDisplaceOp},
        {"personmatte", personMatteOp},
        {"bodytrack", bodyTrackOp},
    };
    return buildFromRows(entry.type, rows, out, entry, t);
}
