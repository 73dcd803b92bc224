#include "qml/arithmeticentry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct Case {
    const char *typed;
    QJSValue cur;
    double expected; // NaN: refused
};

constexpr double refused = std::numeric_limits<double>::quiet_NaN();

void PrintTo(const Case &c, std::ostream *os)
{
    *os << "\"" << c.typed << "\" at " << c.cur.toString().toStdString();
}

class EvalNumCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(EvalNumCases, GivesTheValue)
{
    const Case &c = GetParam();
    const QJSValue result = ArithmeticEntry().evalNum(QJSValue(QString::fromUtf8(c.typed)), c.cur);
    ASSERT_TRUE(result.isNumber());
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(result.toNumber())) << result.toNumber();
    else
        EXPECT_DOUBLE_EQ(result.toNumber(), c.expected);
}

const QJSValue any(123.0);

INSTANTIATE_TEST_SUITE_P(
    Entry, EvalNumCases,
    ::testing::Values(
        Case{"", QJSValue(7), 7}, Case{"   ", QJSValue(7), 7}, Case{"+5", QJSValue(10), 15},
        Case{"-5", QJSValue(10), 5}, Case{"*2", QJSValue(-3), -6}, Case{"/4", QJSValue(10), 2.5},
        Case{"--5", QJSValue(10), 15}, Case{"2+3*4", any, 14}, Case{"(2+3)*4", any, 20},
        Case{"2*-3", any, -6}, Case{"1 + 2", any, 3}, Case{".5", any, 0.5}, Case{"5.", any, 5},
        Case{"  2,5  ", any, 2.5}, Case{"1,000", any, 1}, Case{"2 , 5", any, refused},
        Case{"8/0", any, refused}, Case{"0/0", any, refused}, Case{"(1+2", any, refused},
        Case{"1+2)", any, refused}, Case{"1 2", any, refused}, Case{"1.2.3", any, refused},
        Case{"5*", any, refused}, Case{"()", any, refused}, Case{"1e3", any, refused},
        Case{"12px", any, refused}, Case{"abc", any, refused}, Case{".", any, refused},
        Case{"+2", QJSValue(QJSValue::UndefinedValue), refused},
        Case{"+2", QJSValue(QJSValue::NullValue), refused},
        // The current value joins in its shortest text, which is no plain number from 1e21 up
        // and below 1e-6.
        Case{"+1", QJSValue(1e21), refused}, Case{"+1", QJSValue(1e-7), refused},
        Case{"+1", QJSValue(1e20), 1e20 + 1}, Case{"+0.2", QJSValue(0.1), 0.1 + 0.2},
        Case{"*1", QJSValue(0.000001), 0.000001}, Case{"+1", QJSValue(QStringLiteral("4")), 5},
        Case{"-(2+3)*2", QJSValue(20), 10}, Case{"+-+-2", QJSValue(1), 3},
        Case{"2*(3+(4-1))", any, 12}, Case{"10/4/5", any, 0.5}, Case{"10-4-3", any, 3},
        Case{"%5", any, refused}, Case{"5%", any, refused}, Case{"*", QJSValue(3), refused}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::to_string(info.index); });

TEST(ArithmeticEntry, EmptyEntryGivesTheCurrentValueItself)
{
    const QJSValue undefined(QJSValue::UndefinedValue);
    EXPECT_TRUE(ArithmeticEntry().evalNum(QJSValue(QString()), undefined).isUndefined());
    EXPECT_EQ(ArithmeticEntry().evalNum(QJSValue(QStringLiteral(" ")), QJSValue("x")).toString(),
              "x");
}

TEST(ArithmeticEntry, OverflowIsRefused)
{
    EXPECT_TRUE(std::isnan(ArithmeticEntry::evaluateExpression(QString(400, u'9'))));
    EXPECT_TRUE(std::isnan(ArithmeticEntry::evaluateExpression(
        QStringLiteral("1") + QString(300, u'0') + "*" + QString(300, u'9'))));
}

TEST(ArithmeticEntry, DeepNestingIsRefusedWithoutRunningOutOfStack)
{
    const auto nested = [](int depth) {
        return QString(depth, u'(') + QStringLiteral("2") + QString(depth, u')');
    };
    EXPECT_DOUBLE_EQ(ArithmeticEntry::evaluateExpression(nested(100)), 2);
    EXPECT_TRUE(std::isnan(ArithmeticEntry::evaluateExpression(nested(101))));
    EXPECT_TRUE(std::isnan(ArithmeticEntry::evaluateExpression(QString(1000000, u'(') + u'1')));
    // Signs are no nesting: any run of them is worked out.
    EXPECT_DOUBLE_EQ(ArithmeticEntry::evaluateExpression(QString(1000001, u'-') + u'3'), -3);
    EXPECT_DOUBLE_EQ(ArithmeticEntry::evaluate(QString(1000000, u'-') + u'3', "4", 4), 7);
}

TEST(ArithmeticEntry, DecimalPointIgnoresTheProcessLocale)
{
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(ArithmeticEntry::evaluateExpression(QStringLiteral("5.25")), 5.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
