#include "effects/isfpassplan.h"

#include <gtest/gtest.h>

namespace
{
IsfShaderEntry entryOf(const QByteArray &header)
{
    IsfShaderEntry e;
    EXPECT_TRUE(parseIsfText("/*" + header + "*/\nvoid main() {}", QStringLiteral("/x/p.fs"), e))
        << e.error.toStdString();
    return e;
}
} // namespace

TEST(IsfPassPlan, SizeExpressions)
{
    IsfInput amount;
    amount.name = QStringLiteral("amount");
    amount.defaultValue = 0.25;
    const QList<IsfInput> inputs = {amount};
    const float half[4] = {0.5f, 0, 0, 0};
    const struct {
        const char *text;
        int want;
        const float *values;
        int count;
    } cases[] = {
        {"$WIDTH*32", 16384, nullptr, 0},
        {"0", 1, nullptr, 0},
        {"-5", 1, nullptr, 0},
        {"10/0", 1, nullptr, 0},
        {"mod(7, 0)", 1920, nullptr, 0},
        {"nosuchinput", 1920, nullptr, 0},
        {"1.2.3", 1920, nullptr, 0},
        {"max(1)", 1920, nullptr, 0},
        {"$max(1, 2)", 1920, nullptr, 0},
        {"   ", 1920, nullptr, 0},
        {"$amount * 100", 50, half, 1},
        {"$amount * 100", 25, nullptr, 0},
        {"amount * 100", 25, half, 0},
        {"Width/2", 960, nullptr, 0},
        {"WIDTH/2", 960, nullptr, 0},
        {"$width/2", 960, nullptr, 0},
        {"FLOOR(7.9)", 7, nullptr, 0},
        {"(2 + 3) * -2 + 20", 10, nullptr, 0},
        {"(2 + 3", 1920, nullptr, 0},
        {"sqrt(-4) + pow(2, 3) + abs(-1) + ceil(0.2)", 10, nullptr, 0},
        {"$HEIGHT", 1080, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(evalIsfSizeExpression(QString::fromLatin1(c.text), 1920, 1080, 1920, inputs,
                                        c.values, c.count),
                  c.want);
    }
}

TEST(IsfPassPlan, PlansFollowThePasses)
{
    EXPECT_EQ(isfPassPlan(entryOf("{}"), 1920, 1080, nullptr, 0),
              (QList<IsfPassStep>{{-1, 0, 0, 1920, 1080}}));
    const IsfShaderEntry quarter = entryOf(R"js({"PASSES": [{"TARGET": "small", "WIDTH": "$WIDTH/4",
        "HEIGHT": "max(1.0, $HEIGHT/4)"}, {"WIDTH": "10"}]})js");
    EXPECT_EQ(isfPassPlan(quarter, 640, 480, nullptr, 0),
              (QList<IsfPassStep>{{0, 0, 0, 160, 120}, {-1, 0, 0, 640, 480}}));
    const IsfShaderEntry acc =
        entryOf(R"({"PASSES": [{"TARGET": "acc", "PERSISTENT": true, "FLOAT": true}, {}]})");
    EXPECT_EQ(isfPassPlan(acc, 64, 64, nullptr, 0).first(), (IsfPassStep{0, 1, 1, 64, 64}));
    IsfShaderEntry failed = acc;
    failed.error = QStringLiteral("shader compile failed");
    EXPECT_TRUE(isfPassPlan(failed, 64, 64, nullptr, 0).isEmpty());
}

TEST(IsfPassPlan, DefaultsPackFourFloatsPerInput)
{
    const IsfShaderEntry e = entryOf(R"({"INPUTS": [
        {"NAME": "a", "TYPE": "float", "DEFAULT": 0.25},
        {"NAME": "p", "TYPE": "point2D", "DEFAULT": [0.5, 0.5]},
        {"NAME": "c", "TYPE": "color"},
        {"NAME": "b", "TYPE": "bool", "DEFAULT": true}]})");
    EXPECT_EQ(isfDefaultParamValues(e),
              (QList<float>{0.25f, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
}
