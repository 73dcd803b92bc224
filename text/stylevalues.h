#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The value conversions of title style maps. Every number passes through here once: a value
// that is not a finite number reads as 0, and ints are clamped into int's range, so no later
// cast of a style number can be undefined.
class StyleValues
{
public:
    // The value as a finite double; anything that does not convert, NaN and infinities give 0.
    static double toNumber(const QVariant &value);
    // The value as an int (numbers truncated towards zero and clamped to int's range).
    static int toInt(const QVariant &value);
    // Converted to an int and tested for non-zero: true, 1 and "1" are on, "true" is off.
    static bool toFlag(const QVariant &value);

    // Map readers with the default for a missing key.
    static double number(const QVariantMap &map, const QString &key, double fallback);
    static int integer(const QVariantMap &map, const QString &key, int fallback);
    static bool flag(const QVariantMap &map, const QString &key, bool fallback);
    static QString text(const QVariantMap &map, const QString &key, const QString &fallback);

    // A finite double clamped into int's range and truncated; NaN gives 0.
    static int clampToInt(double value);
};
