#include "qml/jsconvert.h"
#include "tests/qml/editlogicfakes.h"

#include <QJSEngine>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();

// The texts are what the documents' own script engine prints; the engine is asked as well.
TEST(JsConvert, NumbersPrintAsTheScriptPrintsThem)
{
    editfakes::ensureTestApp();
    QJSEngine engine;
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-5, "-5"},
        {2.5, "2.5"},
        {-0.5, "-0.5"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e6, "1000000"},
        {1234567, "1234567"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {-2.5e22, "-2.5e+22"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::nan(""), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JsConvert::numberText(c.value), QLatin1String(c.text)) << c.text;
        EXPECT_EQ(engine.toScriptValue(c.value).toString(), QLatin1String(c.text)) << c.text;
        EXPECT_EQ(JsConvert::text(QJsonValue(c.value)), QLatin1String(c.text)) << c.text;
    }
}

// Stored variants follow the same truth as script values: the engine says what !!value is.
TEST(JsConvert, VariantTruthAndNone)
{
    editfakes::ensureTestApp();
    QJSEngine engine;
    QObject someone;
    const struct {
        const char *what;
        QVariant value;
        bool truthy;
        bool none;
    } cases[] = {
        {"missing", QVariant(), false, true},
        {"null", QVariant::fromValue(nullptr), false, true},
        {"null object", QVariant::fromValue(static_cast<QObject *>(nullptr)), false, true},
        {"object", QVariant::fromValue(&someone), true, false},
        {"false", false, false, false},
        {"true", true, true, false},
        {"0", 0, false, false},
        {"0.0", 0.0, false, false},
        {"-0.0", -0.0, false, false},
        {"NaN", std::nan(""), false, false},
        {"float NaN", std::nanf(""), false, false},
        {"-1", -1, true, false},
        {"long 0", qint64(0), false, false},
        {"unsigned 3", 3u, true, false},
        {"Infinity", inf, true, false},
        {"empty text", QString(), false, false},
        {"\"\"", QStringLiteral(""), false, false},
        {"\"0\"", QStringLiteral("0"), true, false},
        {"\"false\"", QStringLiteral("false"), true, false},
        {"[]", QVariantList(), true, false},
        {"{}", QVariantMap(), true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JsConvert::truthy(c.value), c.truthy) << c.what;
        EXPECT_EQ(JsConvert::isNone(c.value), c.none) << c.what;
        EXPECT_EQ(engine.toScriptValue(c.value).toBool(), c.truthy) << c.what;
    }
    // A JSON value keeps the same truth once it is a variant.
    for (const QJsonValue &json : {QJsonValue(0), QJsonValue(QString()), QJsonValue(QJsonArray()),
                                   QJsonValue(QJsonValue::Null), QJsonValue(7.5)})
        EXPECT_EQ(JsConvert::truthy(json), JsConvert::truthy(json.toVariant())) << qPrintable(JsConvert::text(json));
}

} // namespace
