#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

// The value conversions that settings and layout files are read with. They follow the
// scripting language's rules, because files written by hand or by older versions hold values
// of any type and the documents that own the values expect those rules.
class JsConvert
{
public:
    // Truthiness: false for a missing value, null, false, 0, NaN and "".
    static bool truthy(const QJsonValue &value);
    // The same for a stored variant; objects, lists, maps and every other non-scalar are true.
    static bool truthy(const QVariant &value);
    // Missing or null (a null object included): what a script's "== null" holds true for.
    static bool isNone(const QVariant &value);
    // Number(value): NaN for a missing value, text that is not a number, objects and most arrays.
    static double number(const QJsonValue &value);
    // String(value): "null" for null, "true"/"false", numbers without a trailing ".0".
    static QString text(const QJsonValue &value);
    // A number as the scripting language prints it: plain digits from 1e-7 up to 1e21,
    // exponent form ("1e+21", "1.5e-7") beyond.
    static QString numberText(double value);
    // Math.round: halves go up.
    static double round(double value);
};
