#include "lighting/artnetpackets.h"
#include "lighting/dmxrouter.h"
#include "lighting/sacnpackets.h"
#include "fakedatagramsocket.h"
#include "lightingtesthelpers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Event {
    QString proto;
    int universe;
    int channel;
    int value;
    bool operator==(const Event &o) const
    {
        return proto == o.proto && universe == o.universe && channel == o.channel && value == o.value;
    }
};

class DmxRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureLightingTestApp();
        router = std::make_unique<DmxRouter>(
            fakeSockets(net), [this] { return now; },
            [this](int ms, std::function<void()> call) { scheduled.append({ms, std::move(call)}); });
        QObject::connect(router.get(), &DmxRouter::dmxEvent,
                         [this](const QString &p, int u, int c, int v) { events.append({p, u, c, v}); });
    }

    std::shared_ptr<FakeNetwork> net = std::make_shared<FakeNetwork>();
    qint64 now = 1000;
    std::unique_ptr<DmxRouter> router;
    QList<Event> events;
    QList<QPair<int, std::function<void()>>> scheduled;
    const QString peer = QStringLiteral("198.18.0.2");
};

QByteArray channel(int ch, int value)
{
    QByteArray b(512, '\0');
    b[ch - 1] = char(value);
    return b;
}

QByteArray sacn(const QByteArray &cid, int priority, int sequence, const QByteArray &data,
                bool terminated = false)
{
    return buildSacnData(1, quint8(sequence), quint8(priority), cid, QStringLiteral("x"), data, 0,
                         terminated);
}

TEST_F(DmxRouterTest, FirstArtDmxReportsNonZeroChannelsThenOnlyChanges)
{
    router->setArtnetOn(true);
    ASSERT_TRUE(router->artnetOn());
    keepFuzzSeed("artnet", buildArtDmx(0, 1, channel(5, 200)));
    net->deliver(buildArtDmx(0, 1, channel(5, 200)), peer);
    EXPECT_EQ(events, (QList<Event>{{QStringLiteral("ArtNet"), 0, 5, 200}}));
    net->deliver(buildArtDmx(0, 2, channel(5, 200)), peer);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(DmxRouterTest, LengthFieldLimitsTheChannels)
{
    router->setArtnetOn(true);
    QByteArray all(512, char(7));
    QByteArray p = buildArtDmx(2, 1, all);
    p[16] = 0;
    p[17] = 100;
    net->deliver(p, peer);
    ASSERT_EQ(events.size(), 100);
    EXPECT_EQ(events.last().channel, 100);
    events.clear();
    p[17] = 0;   // Length 0: ignored entirely
    p[18] = 9;
    net->deliver(p, peer);
    EXPECT_TRUE(events.isEmpty());
    router->updateStatus();
    EXPECT_EQ(router->status(), QStringLiteral("Art-Net 1 pkt/s · U 2"));
}

TEST_F(DmxRouterTest, InterestAndMonitor)
{
    router->setSacnOn(true);
    ASSERT_TRUE(router->sacnOn());
    EXPECT_EQ(net->joined.size(), 16);
    EXPECT_EQ(net->joined.first(), QStringLiteral("239.255.0.1"));
    router->setInterest({QStringLiteral("sACN|3|1|10"), QStringLiteral("sACN|3|1|600"),
                         QStringLiteral("sACN|2|1|11"), QStringLiteral("bad")});
    QByteArray data(512, '\0');
    data[9] = 50;
    data[10] = 60;
    const QByteArray cid(16, 'A');
    net->deliver(sacn(cid, 100, 1, data), peer);
    EXPECT_EQ(events, (QList<Event>{{QStringLiteral("sACN"), 1, 10, 50}}));
    events.clear();
    router->setMonitor(true);
    data[10] = 61;
    data[11] = 1;
    net->deliver(sacn(cid, 100, 2, data), peer);
    EXPECT_EQ(events.size(), 2);
    events.clear();
    router->setMonitor(false);
    router->setInterest({});
    data[12] = 1;
    net->deliver(sacn(cid, 100, 3, data), peer);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(DmxRouterTest, SacnArbitrationAndOtherStartCodes)
{
    router->setSacnOn(true);
    const QByteArray a(16, 'A');
    const QByteArray b(16, 'B');
    now = 0;
    net->deliver(sacn(a, 100, 1, channel(1, 10)), peer);
    now = 10;
    net->deliver(sacn(b, 100, 1, channel(1, 20)), peer);
    ASSERT_EQ(events.size(), 1);
    // A packet with another START code keeps its source's hold without touching channels.
    QByteArray alt = sacn(a, 100, 2, channel(1, 99));
    alt[125] = char(0xDD);
    now = 2000;
    net->deliver(alt, peer);
    now = 4000;
    net->deliver(sacn(b, 100, 2, channel(1, 20)), peer);
    EXPECT_EQ(events.size(), 1);
    now = 4600;
    net->deliver(sacn(b, 100, 3, channel(1, 20)), peer);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last().value, 20);
}

TEST_F(DmxRouterTest, AllowListRefusesAndCounts)
{
    router->setArtnetOn(true);
    router->setInAllowFrom(QStringLiteral("198.18.0.0/30"));
    net->deliver(buildArtDmx(0, 1, channel(1, 1)), QStringLiteral("198.18.0.9"));
    net->deliver(QByteArray("junk"), QStringLiteral("198.18.0.9"));
    net->deliver(buildArtDmx(0, 1, channel(1, 1)), QStringLiteral("::ffff:198.18.0.1"));
    EXPECT_EQ(router->inRefused(), 2);
    EXPECT_EQ(router->inLastRefused(), QStringLiteral("198.18.0.9"));
    EXPECT_EQ(events.size(), 1);
    router->setInAllowFrom(QString());
    EXPECT_EQ(router->inRefused(), 0);
    EXPECT_TRUE(router->inLastRefused().isEmpty());
}

TEST_F(DmxRouterTest, StatusListsEightUniversesThenEllipsis)
{
    router->setArtnetOn(true);
    router->setSacnOn(true);
    EXPECT_EQ(router->status(), QStringLiteral("Art-Net 0 pkt/s · U —   |   sACN 0 pkt/s · U —"));
    for (int u = 1; u <= 10; ++u)
        router->handleArtNet(buildArtDmx(u, 1, channel(1, 1)), QHostAddress(peer));
    router->handleArtNet(buildArtPoll(), QHostAddress(peer));
    router->handleArtNet(QByteArray("Art-Net\0\0\x50", 10), QHostAddress(peer));
    EXPECT_EQ(router->pollsSeen(), 1);
    router->updateStatus();
    EXPECT_EQ(router->status(),
              QStringLiteral("Art-Net 10 pkt/s · U 1,2,3,4,5,6,7,8,…   |   sACN 0 pkt/s · U —"));
    // Switching off forgets the values: switching on again reports them afresh.
    router->setArtnetOn(false);
    router->setSacnOn(false);
    EXPECT_EQ(router->status(), QStringLiteral("off"));
    router->setArtnetOn(true);
    events.clear();
    router->handleArtNet(buildArtDmx(1, 1, channel(1, 1)), QHostAddress(peer));
    EXPECT_EQ(events.size(), 1);
}

TEST_F(DmxRouterTest, BindFailureLeavesInputOff)
{
    net->refuseBind = true;
    QSignalSpy spy(router.get(), &DmxRouter::stateChanged);
    router->setArtnetOn(true);
    router->setSacnOn(true);
    EXPECT_FALSE(router->artnetOn());
    EXPECT_FALSE(router->sacnOn());
    EXPECT_EQ(spy.count(), 2);
}


TEST_F(DmxRouterTest, DiscoveryBroadcastsThreePollsWhileArtNetInIsOn)
{
    router->discoverNodes();
    EXPECT_TRUE(scheduled.isEmpty());
    router->setArtnetOn(true);
    router->discoverNodes();
    ASSERT_EQ(scheduled.size(), 3);
    EXPECT_EQ(scheduled.at(0).first, 0);
    EXPECT_EQ(scheduled.at(1).first, 400);
    EXPECT_EQ(scheduled.at(2).first, 800);
    scheduled.at(0).second();
    scheduled.at(1).second();
    // Closing the socket drops what is still scheduled, even after it opens again.
    router->setArtnetOn(false);
    router->setArtnetOn(true);
    scheduled.at(2).second();
    ASSERT_EQ(net->sent.size(), 2);
    for (const SentDatagram &d : net->sent) {
        EXPECT_EQ(d.bytes, buildArtPoll());
        EXPECT_EQ(d.to, QStringLiteral("255.255.255.255"));
        EXPECT_EQ(d.port, 6454);
    }
}

TEST_F(DmxRouterTest, NodesFromRepliesShortOrFull)
{
    router->setArtnetOn(true);
    QSignalSpy changed(router.get(), &DmxRouter::nodesChanged);
    ArtPollReplyFields f;
    f.ipv4 = QHostAddress(QStringLiteral("198.18.0.9")).toIPv4Address();
    f.versionText = QStringLiteral("1.2.3");
    QByteArray full = buildArtPollReply(f);
    full.replace(26, 8, QByteArray("  Node  "));
    keepFuzzSeed("artnet", full);
    now = 1000;
    net->deliver(full.left(100), QStringLiteral("198.18.0.9"));
    now = 1500;
    net->deliver(full, QStringLiteral("198.18.0.10"));
    now = 1600;
    net->deliver(full, QStringLiteral("198.18.0.9"));
    EXPECT_EQ(changed.count(), 3);
    now = 1700;
    const QVariantList nodes = router->discoveredNodes();
    ASSERT_EQ(nodes.size(), 2);
    const QVariantMap first = nodes.at(0).toMap();
    const QVariantMap second = nodes.at(1).toMap();
    // Ordered as text: .10 before .9.
    EXPECT_EQ(first.value(QStringLiteral("ip")).toString(), QStringLiteral("198.18.0.10"));
    EXPECT_EQ(second.value(QStringLiteral("ip")).toString(), QStringLiteral("198.18.0.9"));
    EXPECT_EQ(second.value(QStringLiteral("shortName")).toString(), QStringLiteral("Node"));
    EXPECT_EQ(second.value(QStringLiteral("longName")).toString(), QStringLiteral("ZOMO Media Server"));
    EXPECT_EQ(second.value(QStringLiteral("agoMs")).toInt(), 100);
    EXPECT_EQ(second.value(QStringLiteral("esta")).toInt(), int(estaManufacturerCode));
    EXPECT_EQ(second.value(QStringLiteral("ports")).toInt(), 1);
    EXPECT_EQ(second.value(QStringLiteral("style")).toInt(), 2);

    // A 100-byte reply: names it has room for, nothing beyond.
    router->forgetNodes();
    EXPECT_EQ(changed.count(), 4);
    router->forgetNodes();
    EXPECT_EQ(changed.count(), 4);
    net->deliver(full.left(100), QStringLiteral("198.18.0.9"));
    const QVariantMap shortNode = router->discoveredNodes().value(0).toMap();
    EXPECT_EQ(shortNode.value(QStringLiteral("shortName")).toString(), QStringLiteral("Node"));
    EXPECT_EQ(shortNode.value(QStringLiteral("esta")).toInt(), int(estaManufacturerCode));
    EXPECT_TRUE(shortNode.value(QStringLiteral("longName")).toString().isEmpty());
    EXPECT_TRUE(shortNode.value(QStringLiteral("report")).toString().isEmpty());
    EXPECT_EQ(shortNode.value(QStringLiteral("ports")).toInt(), 0);
    EXPECT_EQ(shortNode.value(QStringLiteral("style")).toInt(), 0);
}

TEST_F(DmxRouterTest, PollsAreCountedButNotAnsweredWithoutAnOemCode)
{
    router->setArtnetOn(true);
    net->deliver(buildArtPoll(), peer);
    EXPECT_EQ(router->pollsSeen(), 1);
    EXPECT_TRUE(scheduled.isEmpty());
    EXPECT_TRUE(net->sent.isEmpty());
}

TEST_F(DmxRouterTest, ReplyCarriesCounterAndGoodInput)
{
    router->replyToPoll(QHostAddress(peer));   // Art-Net IN off: nothing
    EXPECT_TRUE(net->sent.isEmpty());
    router->setArtnetOn(true);
    net->deliver(buildArtDmx(0, 1, channel(1, 1)), peer);
    router->replyToPoll(QHostAddress(peer));
    router->updateStatus();
    router->replyToPoll(QHostAddress(peer));
    ASSERT_EQ(net->sent.size(), 2);
    EXPECT_EQ(router->repliesSent(), 2);
    const QByteArray a = net->sent.at(0).bytes;
    const QByteArray b = net->sent.at(1).bytes;
    EXPECT_EQ(net->sent.at(0).to, peer);
    EXPECT_EQ(a.mid(108, 12), QByteArray("#0001 [0000]"));
    EXPECT_EQ(b.mid(108, 12), QByteArray("#0001 [0001]"));
    EXPECT_EQ(byteAt(a, 178), 0x80);
    EXPECT_EQ(byteAt(b, 178), 0);
    net->failWrites = true;
    router->replyToPoll(QHostAddress(peer));
    EXPECT_EQ(router->repliesSent(), 2);
}

}
