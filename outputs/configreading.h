#pragma once

#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

// Integer keys go through the variant's own integer conversion, except that a non-finite or
// out-of-range floating value would make that conversion undefined: NaN keeps the default and
// a value beyond the int range is clamped to it first.
inline int readConfigInt(const QVariant &value, int fallback)
{
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return fallback;
        const double lo = double(std::numeric_limits<int>::min());
        const double hi = double(std::numeric_limits<int>::max());
        if (d <= lo)
            return std::numeric_limits<int>::min();
        if (d >= hi)
            return std::numeric_limits<int>::max();
        return value.toInt();
    }
    return value.toInt();
}

inline int readConfigInt(const QVariantMap &map, const char *key, int fallback)
{
    const auto it = map.constFind(QLatin1String(key));
    return it == map.constEnd() ? fallback : readConfigInt(*it, fallback);
}
