#include "text/cuedisplaystate.h"

#include <QVariantList>

namespace
{

QString text(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

double number(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it->toDouble();
}

bool flag(const QVariantMap &m, const char *key, bool fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it->toBool();
}

CueDisplayMarker parseMarker(const QVariantMap &m)
{
    CueDisplayMarker k;
    k.label = text(m, "t");
    k.name = text(m, "name");
    k.note = text(m, "note");
    const QColor colour(text(m, "col"));
    if (colour.isValid())
        k.colour = colour;
    k.past = flag(m, "past", false);
    k.frac = number(m, "frac", -1);
    k.eta = number(m, "eta", 1e9);
    return k;
}

} // namespace

CueDisplayState parseCueDisplayState(const QVariantMap &m)
{
    CueDisplayState s;
    s.show = text(m, "show");
    s.clock = text(m, "clock");
    s.tc = text(m, "tc");
    s.tcSrc = text(m, "tcSrc");
    s.state = text(m, "state");
    s.nowNum = text(m, "nowNum");
    s.nowName = text(m, "nowName");
    s.nowElapsed = text(m, "nowElapsed");
    s.nowRemain = text(m, "nowRemain");
    s.nowFrac = number(m, "nowFrac", 0);
    s.nowOver = flag(m, "nowOver", false);
    s.nextNum = text(m, "nextNum");
    s.nextName = text(m, "nextName");
    s.nextLen = text(m, "nextLen");
    const QVariantList markers = m.value(QStringLiteral("markers")).toList();
    s.markers.reserve(markers.size());
    for (const QVariant &entry : markers)
        s.markers.append(parseMarker(entry.toMap()));
    s.blink = flag(m, "blink", false);
    s.skipped = m.value(QStringLiteral("skipped")).toInt();
    s.showPos = text(m, "showPos");
    s.showLeft = text(m, "showLeft");
    s.msg = text(m, "msg");
    s.msgLeft = text(m, "msgLeft");
    s.scale = number(m, "scale", 1);
    s.ticking = flag(m, "ticking", true);
    return s;
}
