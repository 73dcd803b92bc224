#pragma once

#include <QJsonValue>
#include <QString>

// The value conversions that settings and layout files are read with. They follow the
// scripting language's rules, because files written by hand or by older versions hold values
// of any type and the documents that own the values expect those rules.
class JsConvert
{
public:
    // Truthiness: false for a missing value, null, false, 0, NaN and "".
    static bool truthy(const QJsonValue &value);
    // Number(value): NaN for a missing value, text that is not a number, objects and most arrays.
    static double number(const QJsonValue &value);
    // String(value): "null" for null, "true"/"false", numbers without a trailing ".0".
    static QString text(const QJsonValue &value);
    // A number as the scripting language prints it.
    static QString numberText(double value);
    // Math.round: halves go up.
    static double round(double value);
};
