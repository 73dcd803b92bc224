#include "media/audiodeckplan.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

bool isLocalAudioSource(const QString &source)
{
    if (source.isEmpty())
        return false;
    if (!source.contains(QLatin1String("://")))
        return true;
    return source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

double WantedTrack::targetAt(double playhead) const
{
    return std::max(0.0, (playhead - clipStart) * speed + inPoint);
}

namespace
{

double numberOr(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    if (it == m.constEnd())
        return fallback;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

bool flagOr(const QVariantMap &m, const char *key, bool fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it->toBool();
}

} // namespace

QList<WantedTrack> planDeckAudio(const QVariantList &layers, double playhead)
{
    QList<WantedTrack> wanted;
    for (const QVariant &v : layers) {
        const QVariantMap e = v.toMap();
        const QString source = e.value(QStringLiteral("asrc")).toString();
        if (!isLocalAudioSource(source))
            continue;
        const double clipStart = numberOr(e, "acs", 0);
        const double clipLength = numberOr(e, "acl", 0);
        const double inPoint = numberOr(e, "asi", 0);
        const double volume = numberOr(e, "vol", 1);
        const bool audible = flagOr(e, "aud", true);
        const bool loop = flagOr(e, "loop", true);
        double speed = numberOr(e, "aspeed", 1);
        if (!(speed > 0.01 && speed < 100))
            speed = 1;
        const bool inWindow =
            clipLength <= 0 || (clipStart <= playhead && playhead < clipStart + clipLength);

        auto it = std::find_if(wanted.begin(), wanted.end(),
                               [&](const WantedTrack &w) { return w.key == source; });
        if (it == wanted.end()) {
            wanted.append(WantedTrack{});
            wanted.last().key = source;
            it = wanted.end() - 1;
        }
        const auto takeTiming = [&] {
            it->clipStart = clipStart;
            it->clipLength = clipLength;
            it->inPoint = inPoint;
            it->loop = loop;
            it->speed = speed;
            it->timingTaken = true;
        };
        if (!it->timingTaken)
            takeTiming();
        if (inWindow)
            it->inWindow = true;
        if (audible && inWindow) {
            if (!it->timingFromAudible) {
                takeTiming();
                it->timingFromAudible = true;
            }
            it->audible = true;
            it->volume = std::max(it->volume, float(volume));
        }
    }
    return wanted;
}

double foldTrackTarget(double target, double durationSec, bool loop)
{
    double p = std::max(0.0, target);
    if (loop && durationSec > 0.1)
        p = std::fmod(p, durationSec);
    else if (durationSec > 0.1 && p > durationSec)
        p = durationSec;
    return p;
}

bool trackNeedsSeek(double position, double lastTarget)
{
    return lastTarget < -1e8 || position < lastTarget - 0.05 || position > lastTarget + 0.5;
}

bool audioSpeedInRange(int outputRate, double speed)
{
    if (!(speed > 0))
        return false;
    const double rate = outputRate / speed;
    return rate >= 1000 && rate <= 400000;
}

int audioResampleRate(int outputRate, double speed)
{
    const double s = audioSpeedInRange(outputRate, speed) ? speed : 1.0;
    return std::clamp(int(outputRate / s + 0.5), 1000, 400000);
}
