#include "text/stylevalues.h"

#include <QMetaType>

#include <cmath>
#include <limits>

double StyleValues::toNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0.0;
    bool ok = false;
    double d = 0.0;
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        d = value.toString().trimmed().toDouble(&ok);
    } else {
        d = value.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return 0.0;
    return d;
}

int StyleValues::clampToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min());
    constexpr double hi = double(std::numeric_limits<int>::max());
    if (value <= lo)
        return std::numeric_limits<int>::min();
    if (value >= hi)
        return std::numeric_limits<int>::max();
    return int(value);
}

int StyleValues::toInt(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        // An integer text converts; a text with a fraction or exponent does not.
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return 0;
        return clampToInt(double(n));
    }
    return clampToInt(toNumber(value));
}

bool StyleValues::toFlag(const QVariant &value)
{
    return toInt(value) != 0;
}

double StyleValues::number(const QVariantMap &map, const QString &key, double fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : toNumber(it.value());
}

int StyleValues::integer(const QVariantMap &map, const QString &key, int fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : toInt(it.value());
}

bool StyleValues::flag(const QVariantMap &map, const QString &key, bool fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : toFlag(it.value());
}

QString StyleValues::text(const QVariantMap &map, const QString &key, const QString &fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : it.value().toString();
}
