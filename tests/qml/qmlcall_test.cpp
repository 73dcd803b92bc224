#include "qml/qmlcall.h"
#include "tests/qml/editlogicfakes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace editfakes;

namespace
{

TEST(QmlCall, WritesOnlyMembersThatExist)
{
    FakeNet net;
    EXPECT_TRUE(QmlCall::set(&net, "netRole", 3));
    EXPECT_EQ(net.netRole, 3);
    // A misspelt name must not grow a new member that nobody reads.
    EXPECT_FALSE(QmlCall::set(&net, "netRoel", 2));
    EXPECT_TRUE(net.dynamicPropertyNames().isEmpty());
    EXPECT_FALSE(QmlCall::set(nullptr, "netRole", 1));
    EXPECT_FALSE(QmlCall::get(nullptr, "netRole").isValid());
    EXPECT_EQ(QmlCall::object(&net, "netRole"), nullptr);
}

TEST(QmlCall, CallsConvertArgumentsToTheFunctionsTypes)
{
    FakeCueList cuelist;
    // A number from a script arrives as a double; the function takes an int.
    const auto addr = QmlCall::call(&cuelist, "cueAddr", {4.0});
    ASSERT_TRUE(addr.has_value());
    EXPECT_EQ(addr->toString(), "addr:4");
    EXPECT_FALSE(QmlCall::call(&cuelist, "cueAddr").has_value()); // wrong argument count
    EXPECT_FALSE(QmlCall::call(&cuelist, "noSuchFunction").has_value());
    EXPECT_FALSE(QmlCall::call(nullptr, "cueAddr", {1}).has_value());
    // A function without a result still counts as called.
    EXPECT_TRUE(QmlCall::call(&cuelist, "cueEnsureIds").has_value());
    EXPECT_EQ(cuelist.ensureIds, 1);
}

TEST(QmlCall, JsonOfAnyValue)
{
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"1", true}, {"\"x\"", true}, {"null", true}, {"[1,2]", true},  {"{\"k\":\"C\"}", true},
        {"", false}, {"1,2", false},  {"[1", false},  {"1],[2", false}, {"{not json", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QmlCall::parseJson(QString::fromLatin1(c.text)).has_value(), c.parses) << c.text;
    EXPECT_EQ(QmlCall::json(QVariant(QStringLiteral("a\"b"))), "\"a\\\"b\"");
    EXPECT_EQ(QmlCall::json(QVariant(QVariantList{1, "x"})), "[1,\"x\"]");
}

TEST(QmlCall, TruthLikeAScript)
{
    EXPECT_FALSE(QmlCall::truthy(QVariant()));
    EXPECT_FALSE(QmlCall::truthy(0));
    EXPECT_FALSE(QmlCall::truthy(NAN));
    EXPECT_FALSE(QmlCall::truthy(QString()));
    EXPECT_FALSE(QmlCall::truthy(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(QmlCall::truthy(2));
    EXPECT_TRUE(QmlCall::truthy(QStringLiteral("0")));
    EXPECT_TRUE(QmlCall::truthy(QVariantList()));
}

} // namespace
