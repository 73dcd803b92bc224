#include "net/allowlist.h"
#include "net/netadapters.h"

#include <gtest/gtest.h>

namespace
{

struct AcceptCase {
    const char *list;
    const char *sender;
    bool accepted;
};

class AllowListTable : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P(AllowListTable, AcceptsWhatTheListNames)
{
    const AcceptCase &c = GetParam();
    EXPECT_EQ(
        allowListAccepts(QString::fromUtf8(c.list), QHostAddress(QString::fromUtf8(c.sender))),
        c.accepted)
        << "list '" << c.list << "' sender " << c.sender;
}

INSTANTIATE_TEST_SUITE_P(
    Senders, AllowListTable,
    ::testing::Values(AcceptCase{"", "203.0.113.9", true}, AcceptCase{",, ;", "203.0.113.9", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "192.168.1.77", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "::ffff:192.168.1.77", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "10.0.0.5", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "192.168.2.1", false},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "127.0.0.1", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "::1", true},
                      AcceptCase{"192.168.1.0/24; 10.0.0.5", "::ffff:127.0.0.1", true},
                      AcceptCase{"10.0.0.300", "10.0.0.30", false},
                      AcceptCase{"10.0.0.300", "127.0.0.1", true},
                      AcceptCase{"192.168.1.0/255.255.255.0", "192.168.1.4", true},
                      AcceptCase{"192.168.1.5/40", "192.168.1.5", false},
                      AcceptCase{"::ffff:10.1.1.1", "10.1.1.1", true},
                      AcceptCase{"2001:db8::/32", "2001:db8::7", true},
                      AcceptCase{"2001:db8::7", "2001:db8::8", false},
                      AcceptCase{"\t10.0.0.1\n10.0.0.2 ", "10.0.0.2", true}));

TEST(AllowList, SplitsOnAnyRunOfSeparators)
{
    EXPECT_EQ(splitAllowList(QStringLiteral(" ,10.0.0.1;; 10.0.0.0/8\t,")),
              (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.0/8")}));
    EXPECT_TRUE(splitAllowList(QStringLiteral(",, ;")).isEmpty());
}

TEST(AllowList, ProblemNamesTheFirstBadEntry)
{
    EXPECT_EQ(allowListProblem(QStringLiteral("10.0.0.0/8 192.168.1.5,127.0.0.1")), QString());
    EXPECT_EQ(allowListProblem(QString()), QString());
    EXPECT_EQ(
        allowListProblem(QStringLiteral("10.0.0.1 console 192.168.1.300")),
        QStringLiteral("\"console\" is neither an IP address nor a subnet like 192.168.1.0/24"));
    EXPECT_FALSE(allowListProblem(QStringLiteral("192.168.1.5/40")).isEmpty());
}

TEST(NetAdapters, ChoiceRules)
{
    EXPECT_EQ(adapterBindAddress(QString()), QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_TRUE(adapterBindAddress(QStringLiteral("zm-no-such-adapter")).isNull());
    EXPECT_FALSE(adapterMulticastInterface(QString()).isValid());
    EXPECT_EQ(adapterProblem(QString()), QString());
    EXPECT_EQ(
        adapterProblem(QStringLiteral("zm-no-such-adapter")),
        QStringLiteral("network adapter \"zm-no-such-adapter\" is not on this machine any more"));
    for (const QVariant &v : listNetworkAdapters()) {
        const QVariantMap m = v.toMap();
        EXPECT_FALSE(m.value(QStringLiteral("key")).toString().isEmpty());
        EXPECT_TRUE(m.value(QStringLiteral("label"))
                        .toString()
                        .endsWith(m.value(QStringLiteral("ip")).toString()));
        EXPECT_EQ(adapterProblem(m.value(QStringLiteral("key")).toString()), QString());
    }
}

} // namespace
