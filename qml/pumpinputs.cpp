#include "qml/pumpinputs.h"

#include "qml/jsconvert.h"

namespace {

double num(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    if (it == m.cend() || JsConvert::isNone(*it))
        return fallback;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok ? v : fallback;
}

int whole(const QVariantMap &m, const char *key, int fallback)
{
    return static_cast<int>(num(m, key, fallback));
}

bool flag(const QVariantMap &m, const char *key)
{
    const auto it = m.constFind(QLatin1String(key));
    return it != m.cend() && it->toBool();
}

PumpInputs::Deck deckFrom(const QVariantMap &m, int i)
{
    const QByteArray p = "deck" + QByteArray::number(i);
    PumpInputs::Deck d;
    d.ph = num(m, p + "Ph", 0.0);
    d.play = flag(m, p + "Play");
    d.len = num(m, p + "Len", 0.0);
    d.onEnd = whole(m, p + "OnEnd", 0);
    d.epoch = whole(m, p + "Epoch", 0);
    return d;
}

} // namespace

PumpInputs PumpInputs::fromMap(const QVariantMap &m)
{
    PumpInputs in;
    in.active = flag(m, "active");
    in.videoMaster = num(m, "videoMaster", 1.0);
    in.mirrorDeck = whole(m, "mirrorDeck", -1);
    in.decks[0] = deckFrom(m, 0);
    in.decks[1] = deckFrom(m, 1);
    in.transitioning = flag(m, "transitioning");
    in.transKind = whole(m, "transKind", 0);
    in.incoming = whole(m, "incoming", -1);
    in.live = whole(m, "live", 0);
    in.xfade = num(m, "xfade", 0.0);
    in.transSoft = num(m, "transSoft", 0.0);
    in.showClock = num(m, "showClock", 0.0);
    in.clockOn = flag(m, "clockOn");
    return in;
}
