#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Reading a tool call's arguments as the tools compare them: loosely, so numeric text passes as
// a number, while a value of the wrong JSON type is refused up front by the tool's schema. Numbers
// handed on are held at +-1e9, so no later rounding into an integer overflows.
class AiToolArgs
{
public:
    static constexpr double serviceLimit = 1e9;

    // The arguments' text as an object; anything else (unparsable, an array) is empty.
    static QJsonObject parse(const QString &argsJson);

    // Empty when the arguments fit the schema's types, else a sentence naming the first argument
    // of a wrong type and the type wanted. Arguments the schema does not name are not examined.
    static QString typeProblem(const QJsonObject &schema, const QJsonObject &args);

    // Present (null counts as present; only an absent member is missing).
    static bool has(const QJsonObject &args, const QString &key);
    // A number or numeric text as a finite number held at +-1e9; nullopt for anything else.
    static std::optional<double> number(const QJsonValue &value);
    static std::optional<double> number(const QJsonObject &args, const QString &key);
    // The number, or `fallback` when it is missing or not a number.
    static double numberOr(const QJsonObject &args, const QString &key, double fallback);
    // An index into a list of `count`: the given value must lie in 0..count-1 and so must its
    // rounding (2.6 in a list of 3 is refused, not rounded to 3).
    static std::optional<int> index(const QJsonValue &value, int count);
    static std::optional<int> index(const QJsonObject &args, const QString &key, int count);
    // The value as the scripting language prints it ("undefined" when missing).
    static QString shown(const QJsonValue &value);
    static QString shown(const QJsonObject &args, const QString &key);
    // Text of a string or number argument; `fallback` when missing.
    static QString text(const QJsonObject &args, const QString &key, const QString &fallback = {});
    // Exactly the boolean true / false.
    static bool isTrue(const QJsonObject &args, const QString &key);
    static bool isFalse(const QJsonObject &args, const QString &key);
};
