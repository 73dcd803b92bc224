#include "effects/countdownrecord.h"

#include "effects/effectparams.h"
#include "effects/titlerecords.h"

#include <algorithm>
#include <cmath>

namespace
{

// Whole seconds far beyond any show still print; NaN and overflow read as 0 instead of reaching
// an undefined conversion.
qint64 wholeSeconds(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 9.0e15 ? qint64(9.0e15) : qint64(v);
}

QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatCountdown(const QString &format, double x)
{
    if (!(x > 0.0))
        x = 0.0; // negative and NaN alike
    if (format == QLatin1String("SS.t")) {
        const qint64 tenths = wholeSeconds(std::ceil(x * 10.0 - 0.000001));
        return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
    }
    const qint64 s = wholeSeconds(std::ceil(x - 0.000001));
    if (format == QLatin1String("SS"))
        return QString::number(s);
    if (format == QLatin1String("HH:MM:SS"))
        return QStringLiteral("%1:%2:%3")
            .arg(twoDigits(s / 3600), twoDigits((s / 60) % 60), twoDigits(s % 60));
    return QStringLiteral("%1:%2").arg(twoDigits(s / 60), twoDigits(s % 60));
}

TitleRecord buildCountdownRecord(const EffectEntry &entry, double ph, double clipStart,
                                 double clipLen)
{
    TitleRecord record = buildTitleRecord(entry, ph);
    const double duration = paramNumber(entry, ph, QStringLiteral("duration"));
    const bool cueGo = paramText(entry, QStringLiteral("countfrom")) == QLatin1String("Cue GO");

    double total = 0.0;
    if (duration > 0.0)
        total = duration;
    else if (cueGo)
        total = std::max(clipStart + clipLen, 0.0);
    else
        total = std::max(clipLen, 0.0);
    const double elapsed = cueGo ? std::max(ph, 0.0) : std::max(ph - clipStart, 0.0);

    const QString str =
        paramText(entry, QStringLiteral("prefix")) +
        formatCountdown(paramText(entry, QStringLiteral("format")), total - elapsed) +
        paramText(entry, QStringLiteral("suffix"));
    const QString mono = QStringLiteral("monodigits");
    record.style.insert(QLatin1String("str"), str);
    record.style.insert(QLatin1String("mono"),
                        hasParam(entry, mono) ? (paramFlag(entry, mono) ? 1 : 0) : 1);
    return record;
}
