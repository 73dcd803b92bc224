#include "qml/actionrules.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ActionRules
{

namespace
{

QString two(long long n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

bool truthy(const QVariant &v, bool fallback)
{
    if (!v.isValid() || v.isNull())
        return fallback;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return !v.toString().isEmpty();
    default:
        break;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        return d != 0 && !std::isnan(d);
    return true;
}

// Rounds halves upward, as scripts do.
double jsRound(double x)
{
    return std::floor(x + 0.5);
}

} // namespace

double number(const QVariant &value, double fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.metaType().id() == QMetaType::QString) {
        const QString t = value.toString().trimmed();
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? d : std::numeric_limits<double>::quiet_NaN();
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : std::numeric_limits<double>::quiet_NaN();
}

QString hms(double sec)
{
    if (!std::isfinite(sec) || sec < 0)
        sec = 0;
    const auto s = static_cast<long long>(std::floor(sec));
    return two(s / 3600) + QLatin1Char(':') + two((s / 60) % 60) + QLatin1Char(':') + two(s % 60);
}

QString msgLeft(double atMs, double nowMs)
{
    if (!(atMs > 0))
        return {};
    double secs = jsRound((atMs - nowMs) / 1000.0);
    if (!std::isfinite(secs) || secs < 0)
        secs = 0;
    const auto s = static_cast<long long>(secs);
    return QString::number(s / 60) + QLatin1Char(':') + two(s % 60);
}

double nowFrac(double ph, double ln)
{
    if (!(ln > 0) || !std::isfinite(ph))
        return 0;
    return jsRound(std::clamp(ph / ln, 0.0, 1.0) * 400) / 400;
}

bool parked(int pc, double ph, double ln, bool playing)
{
    return pc >= 0 && ln > 0.5 && !playing && ph >= ln - 0.75;
}

QString state(bool airMuted, int pc, bool playing, double holdSec)
{
    if (airMuted)
        return QStringLiteral("BLACKOUT");
    if (pc >= 0 && playing)
        return QStringLiteral("LIVE");
    if (pc >= 0 && holdSec >= 0)
        return QStringLiteral("HOLD");
    if (pc >= 0)
        return QStringLiteral("PAUSED");
    return QStringLiteral("STOPPED");
}

CueRow cueRowOf(const QVariantMap &row)
{
    CueRow c;
    c.en = truthy(row.value(QStringLiteral("en")), true);
    const double onEnd = number(row.value(QStringLiteral("onEnd")), 1);
    c.onEnd = std::isfinite(onEnd) ? static_cast<int>(onEnd) : 1;
    const double next = number(row.value(QStringLiteral("nextCue")), -1);
    c.nextCue = std::isfinite(next) && next >= 0 ? static_cast<int>(next) : -1;
    const double dur = number(row.value(QStringLiteral("dur")), 0);
    c.dur = std::isfinite(dur) && dur > 0 ? dur : 0;
    c.name = row.value(QStringLiteral("name")).toString();
    return c;
}

int nextCue(const CueRow &row, int pc, int count, const std::function<int(int)> &sameTabNext)
{
    if (pc < 0 || pc >= count)
        return -1;
    switch (row.onEnd) {
    case 4:
        return row.nextCue;
    case 3:
        return sameTabNext ? sameTabNext(pc) : -1;
    case 1:
        return pc;
    default:
        return -1;
    }
}

QString showPos(const QList<CueRow> &rows, int pc)
{
    if (pc < 0 || pc >= rows.size() || !rows.at(pc).en)
        return {};
    int tot = 0;
    int pos = 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).en)
            continue;
        ++tot;
        if (i <= pc)
            ++pos;
    }
    if (tot == 0)
        return {};
    return QString::number(pos) + QStringLiteral(" / ") + QString::number(tot);
}

QString showLeft(const QList<CueRow> &rows, int pc, double ph, double ln)
{
    if (pc < 0 || pc >= rows.size() || !rows.at(pc).en || rows.at(pc).onEnd == 1)
        return {};
    double sum = std::max(0.0, ln - ph);
    if (!std::isfinite(sum))
        sum = 0;
    for (int i = pc + 1; i < rows.size(); ++i) {
        if (rows.at(i).en)
            sum += rows.at(i).dur;
    }
    return QStringLiteral("~") + hms(sum);
}

QVariantList events(const QVariantList &feed, const EventContext &ctx, int maxN)
{
    QVariantList out;
    const double remain = std::isfinite(ctx.ln - ctx.ph) ? std::max(0.0, ctx.ln - ctx.ph) : 0;
    for (const QVariant &entry : feed) {
        if (out.size() >= maxN)
            break;
        const QVariantMap r = entry.toMap();
        const QString name = r.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            continue;
        const bool past = truthy(r.value(QStringLiteral("past")), false);
        if (past && !ctx.keepPast)
            continue;
        const bool cur = truthy(r.value(QStringLiteral("cur")), false);
        const double ciNum = number(r.value(QStringLiteral("ci")), -1);
        const int ci = std::isfinite(ciNum) ? static_cast<int>(ciNum) : -1;
        const bool ofNext = !cur && ctx.nextCi >= 0 && ci == ctx.nextCi;
        if (ctx.scope == 0 && !cur)
            continue;
        if (ctx.scope == 1 && !cur && !ofNext)
            continue;
        double delta = number(r.value(QStringLiteral("delta")), 0);
        if (!std::isfinite(delta))
            delta = 0;
        double t = number(r.value(QStringLiteral("t")), 0);
        if (!std::isfinite(t))
            t = 0;
        const double until = cur ? delta : (ofNext ? remain + t : unknownEta);
        if (ctx.scope == 2 && !(until <= ctx.preroll && (ctx.keepPast || until >= 0)))
            continue;

        QString label;
        if (cur)
            label = (delta >= 0 ? QString(QChar(0x2212)) : QStringLiteral("+")) + hms(std::abs(delta));
        else
            label = (ctx.cueLabel ? ctx.cueLabel(ci) : QString::number(ci)) + QStringLiteral(" +") + hms(t);

        double frac = -1;
        if (!past && until >= 0 && until <= ctx.preroll && ctx.preroll > 0)
            frac = std::clamp(1 - until / ctx.preroll, 0.0, 1.0);

        const double colNum = number(r.value(QStringLiteral("col")), 0);
        const int colIdx = std::isfinite(colNum) ? static_cast<int>(colNum) : 0;
        QString col;
        if (!ctx.colours.isEmpty()) {
            const int n = static_cast<int>(ctx.colours.size());
            col = ctx.colours.at(((colIdx % n) + n) % n);
        }

        QVariantMap row;
        row.insert(QStringLiteral("t"), label);
        row.insert(QStringLiteral("name"), name);
        row.insert(QStringLiteral("note"), r.value(QStringLiteral("note")).toString());
        row.insert(QStringLiteral("past"), past);
        row.insert(QStringLiteral("frac"), frac);
        row.insert(QStringLiteral("eta"), until);
        row.insert(QStringLiteral("cur"), cur);
        row.insert(QStringLiteral("colIdx"), colIdx);
        row.insert(QStringLiteral("col"), col);
        out.append(row);
    }
    return out;
}

bool blink(bool ticking, const QVariantList &markers, double wallMs)
{
    if (!ticking)
        return false;
    const bool anyHot = std::any_of(markers.cbegin(), markers.cend(), [](const QVariant &m) {
        const QVariantMap row = m.toMap();
        return !row.value(QStringLiteral("past")).toBool() &&
               number(row.value(QStringLiteral("eta")), unknownEta) <= hotSec;
    });
    if (!anyHot)
        return false;
    return static_cast<long long>(std::floor(wallMs / 350)) % 2 == 0;
}

QVariantMap viewOf(const QVariantMap &display, const QVariantMap &status)
{
    QVariantMap view = status;
    double scale = number(display.value(QStringLiteral("actionScale")), 100);
    if (!std::isfinite(scale) || scale == 0)
        scale = 100;
    view.insert(QStringLiteral("scale"), std::clamp(scale, 50.0, 200.0) / 100);
    double rot = number(display.value(QStringLiteral("actionRot")), 0);
    if (!std::isfinite(rot))
        rot = 0;
    const auto quarter = static_cast<long long>(jsRound(rot / 90)) * 90;
    view.insert(QStringLiteral("rot"), static_cast<int>(((quarter % 360) + 360) % 360));
    return view;
}

} // namespace ActionRules
