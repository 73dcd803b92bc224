#include "lighting/artnetpackets.h"
#include "lighting/artnetsender.h"
#include "lighting/sacnpackets.h"
#include "lighting/sacnsender.h"
#include "fakedatagramsocket.h"
#include "lightingtesthelpers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class LightingSenders : public ::testing::Test
{
protected:
    void SetUp() override { ensureLightingTestApp(); }
};

QByteArray testCid()
{
    return QByteArray::fromHex("00112233445566778899aabbccddeeff");
}

int artSequence(const SentDatagram &d)
{
    return byteAt(d.bytes, 12);
}

TEST_F(LightingSenders, ArtNetSequenceRunsOneTo255AndTheBlackoutContinuesIt)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setActive(true);
    ASSERT_TRUE(s.active());
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(s.sendUniverse(3, rampBlock()));
    ASSERT_EQ(net->sent.size(), 256);
    EXPECT_EQ(artSequence(net->sent.at(0)), 1);
    EXPECT_EQ(artSequence(net->sent.at(254)), 255);
    EXPECT_EQ(artSequence(net->sent.at(255)), 1);
    EXPECT_EQ(s.packetsSent(), 256);
    s.setActive(false);
    ASSERT_EQ(net->sent.size(), 257);
    EXPECT_EQ(artSequence(net->sent.last()), 2);
    EXPECT_EQ(net->sent.last().bytes.mid(18), QByteArray(512, '\0'));
    EXPECT_EQ(s.packetsSent(), 0);
    EXPECT_EQ(s.statusText(), QStringLiteral("off"));
}

TEST_F(LightingSenders, ArtNetBlackoutOfTwoUniversesWithSync)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setSync(true);
    s.setActive(true);
    ASSERT_TRUE(s.sendUniverse(0, rampBlock()));
    ASSERT_TRUE(s.sendUniverse(5, rampBlock()));
    ASSERT_TRUE(s.sendSync());
    EXPECT_EQ(s.syncsSent(), 1);
    net->sent.clear();
    s.setActive(false);
    ASSERT_EQ(net->sent.size(), 3);
    EXPECT_EQ(decodeArtNet(net->sent.at(0).bytes).universe, 0);
    EXPECT_EQ(decodeArtNet(net->sent.at(1).bytes).universe, 5);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(net->sent.at(i).bytes.mid(18), QByteArray(512, '\0'));
    EXPECT_EQ(net->sent.at(2).bytes, buildArtSync());
    EXPECT_EQ(net->sent.at(2).to, QStringLiteral("255.255.255.255"));
    // A new transmission starts the sequences again.
    s.setActive(true);
    net->sent.clear();
    ASSERT_TRUE(s.sendUniverse(5, rampBlock()));
    EXPECT_EQ(artSequence(net->sent.at(0)), 1);
}

TEST_F(LightingSenders, ArtNetRefusesWhatItCannotSend)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    EXPECT_FALSE(s.sendUniverse(1, rampBlock()));   // not active
    s.setActive(true);
    EXPECT_FALSE(s.sendUniverse(0x8000, rampBlock()));
    EXPECT_FALSE(s.sendUniverse(-1, rampBlock()));
    EXPECT_FALSE(s.sendUniverse(1, QByteArray(511, '\0')));
    EXPECT_FALSE(s.sendUniverse(1, QByteArray(513, '\0')));
    EXPECT_FALSE(s.sendSync());   // sync off
    EXPECT_TRUE(net->sent.isEmpty());
    EXPECT_EQ(s.packetsSent(), 0);
    // A target that is not an address is written nowhere and not counted.
    s.setTarget(QStringLiteral("not-an-address"));
    EXPECT_FALSE(s.sendUniverse(1, rampBlock()));
    net->failWrites = true;
    s.setTarget(QStringLiteral("198.18.0.2"));
    EXPECT_FALSE(s.sendUniverse(1, rampBlock()));
    EXPECT_EQ(s.packetsSent(), 0);
}

TEST_F(LightingSenders, ArtNetNodeTargetsGoUnicastOthersToTheTarget)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setNodeTargets({{2, QStringLiteral("198.18.0.2")}, {3, QString()}});
    s.setActive(true);
    s.sendUniverse(1, rampBlock());
    s.sendUniverse(2, rampBlock());
    s.sendUniverse(3, rampBlock());
    ASSERT_EQ(net->sent.size(), 3);
    EXPECT_EQ(net->sent.at(0).to, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(net->sent.at(1).to, QStringLiteral("198.18.0.2"));
    EXPECT_EQ(net->sent.at(2).to, QStringLiteral("255.255.255.255"));
    for (const SentDatagram &d : net->sent)
        EXPECT_EQ(d.port, 6454);
}

// Each universe's datagram is written over in place: what went out earlier stays as it was sent,
// and every datagram equals a new one of its universe, sequence and data.
TEST_F(LightingSenders, ArtNetRefilledDatagramsEqualNewOnes)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setActive(true);
    struct Sent {
        int port;
        int sequence;
        QByteArray data;
    };
    QList<Sent> want;
    for (int frame = 0; frame < 3; ++frame) {
        for (int port : {7, 0x7FFF, 7, 300}) {
            QByteArray data = rampBlock();
            data[frame] = char(0xA0 + port % 16);
            ASSERT_TRUE(s.sendUniverse(port, data));
            int sequence = 0;
            for (const Sent &earlier : want)
                sequence = earlier.port == port ? earlier.sequence : sequence;
            want.append({port, sequence + 1, data});
        }
    }
    ASSERT_EQ(net->sent.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        EXPECT_EQ(net->sent.at(i).bytes,
                  buildArtDmx(want[i].port, quint8(want[i].sequence), want[i].data))
            << "datagram " << i;
}

// Targets are read when they are set: a new target, a new node list and node addresses that are
// no address all take effect from the next datagram.
TEST_F(LightingSenders, ArtNetTargetChangesTakeEffectAtOnce)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setActive(true);
    const struct {
        const char *name;
        QString target;
        QMap<int, QString> nodes;
        QString to1; // where universe 1 goes; empty: nowhere
        QString to2;
    } rows[] = {
        {"the default broadcast",
         QStringLiteral("255.255.255.255"),
         {},
         "255.255.255.255",
         "255.255.255.255"},
        {"a unicast target", QStringLiteral("198.18.0.2"), {}, "198.18.0.2", "198.18.0.2"},
        {"a node takes universe 2",
         QStringLiteral("198.18.0.2"),
         {{2, QStringLiteral("198.18.0.9")}},
         "198.18.0.2",
         "198.18.0.9"},
        {"a node address that is no address",
         QStringLiteral("198.18.0.2"),
         {{2, QStringLiteral("node-9")}},
         "198.18.0.2",
         ""},
        {"a target that is no address",
         QStringLiteral("wall"),
         {{2, QStringLiteral("198.18.0.9")}},
         "",
         "198.18.0.9"},
    };
    for (const auto &row : rows) {
        s.setTarget(row.target);
        s.setNodeTargets(row.nodes);
        net->sent.clear();
        EXPECT_EQ(s.sendUniverse(1, rampBlock()), !row.to1.isEmpty()) << row.name;
        EXPECT_EQ(s.sendUniverse(2, rampBlock()), !row.to2.isEmpty()) << row.name;
        QStringList to;
        for (const SentDatagram &d : net->sent)
            to.append(d.to);
        QStringList want;
        for (const QString &t : {row.to1, row.to2})
            if (!t.isEmpty())
                want.append(t);
        EXPECT_EQ(to, want) << row.name;
    }
}

TEST_F(LightingSenders, ArtNetStatusCountsPacketsPerSecond)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setActive(true);
    EXPECT_EQ(s.statusText(), QStringLiteral("sending -> 255.255.255.255 · 0 pkt/s"));
    s.sendUniverse(1, rampBlock());
    s.sendUniverse(2, rampBlock());
    s.setSync(true);
    s.sendSync();
    QSignalSpy spy(&s, &ArtNetSender::stateChanged);
    s.updateStatus();
    EXPECT_EQ(s.statusText(), QStringLiteral("sending -> 255.255.255.255 · 1 pkt/s · sync"));
    EXPECT_EQ(spy.count(), 1);
    s.updateStatus();
    EXPECT_EQ(s.statusText(), QStringLiteral("sending -> 255.255.255.255 · 0 pkt/s · sync"));
    EXPECT_EQ(s.packetsSent(), 3);
}

TEST_F(LightingSenders, ArtNetMissingAdapterRefusesToStart)
{
    auto net = std::make_shared<FakeNetwork>();
    ArtNetSender s(fakeSockets(net));
    s.setAdapter(QStringLiteral("zmnosuch0"));
    const QString problem = QStringLiteral("network adapter \"zmnosuch0\" is not on this machine any more");
    EXPECT_EQ(s.problem(), problem);
    s.setActive(true);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.statusText(), QStringLiteral("NOT sending — ") + problem);
    EXPECT_EQ(net->sockets, 0);
}

TEST_F(LightingSenders, ArtNetBindFailureFallsBackThenRefuses)
{
    auto net = std::make_shared<FakeNetwork>();
    net->refuseBind = true;
    ArtNetSender s(fakeSockets(net));
    s.setActive(true);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(net->bindPorts, (QList<quint16>{6454, 0}));
    EXPECT_EQ(s.problem(), QStringLiteral("cannot bind to the selected network card: address in use"));
    EXPECT_TRUE(s.statusText().startsWith(QStringLiteral("NOT sending — cannot bind")));
    EXPECT_TRUE(s.boundAddress().isEmpty());
}

TEST_F(LightingSenders, SacnSequenceWrapsThrough0)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    s.setActive(true);
    ASSERT_TRUE(s.active());
    EXPECT_EQ(net->ttl, 1);
    net->sent.clear();
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(s.sendUniverse(7, rampBlock()));
    EXPECT_EQ(decodeSacnData(net->sent.at(0).bytes).sequence, 1);
    EXPECT_EQ(decodeSacnData(net->sent.at(254).bytes).sequence, 255);
    EXPECT_EQ(decodeSacnData(net->sent.at(255).bytes).sequence, 0);
    EXPECT_EQ(net->sent.at(0).to, QStringLiteral("239.255.0.7"));
    EXPECT_EQ(net->sent.at(0).port, 5568);
    EXPECT_EQ(decodeSacnData(net->sent.at(0).bytes).priority, 100);
}

TEST_F(LightingSenders, SacnStopBlacksOutThenTerminatesThreeTimes)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    s.setSyncUniverse(9);
    s.setActive(true);
    for (int u : {1, 2, 3, 4})
        ASSERT_TRUE(s.sendUniverse(u, rampBlock()));
    ASSERT_TRUE(s.sendSync());
    EXPECT_EQ(byteAt(net->sent.last().bytes, 44), 1);
    net->sent.clear();
    s.setActive(false);
    ASSERT_EQ(net->sent.size(), 16);
    for (int i = 0; i < 16; ++i) {
        const SacnDataPacket p = decodeSacnData(net->sent.at(i).bytes);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.universe, 1 + i % 4);
        EXPECT_EQ(p.terminated, i >= 4);
        EXPECT_EQ(p.sequence, 2 + i / 4);
        EXPECT_EQ(p.data, QByteArray(512, '\0'));
        EXPECT_EQ(be16(net->sent.at(i).bytes, 109), 0) << "sync address of packet " << i;
    }
    EXPECT_EQ(s.packetsSent(), 0);
}

// The source identifier is read once when a transmission starts: every packet of it (discovery,
// data, sync, blackout and termination) carries that one, even when the machine's network cards
// change mid-show; the next transmission reads it again.
TEST_F(LightingSenders, SacnSourceIdentifierIsTakenOncePerTransmission)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    int reads = 0;
    s.setCidSource([&reads] {
        ++reads;
        return sacnCidFor(QStringLiteral("card %1").arg(reads));
    });
    s.setSyncUniverse(9);
    for (int transmission = 1; transmission <= 2; ++transmission) {
        net->sent.clear();
        s.setActive(true);
        for (int frame = 0; frame < 3; ++frame) {
            for (int u : {1, 2})
                ASSERT_TRUE(s.sendUniverse(u, rampBlock()));
            ASSERT_TRUE(s.sendSync());
        }
        ASSERT_TRUE(s.sendDiscovery());
        s.setActive(false);
        EXPECT_EQ(reads, transmission);
        const QByteArray cid = sacnCidFor(QStringLiteral("card %1").arg(transmission));
        EXPECT_EQ(s.cid(), cid);
        // 1 + 1 announcements, 3 frames of 2 universes and a sync, 2 blackouts, 3 x 2 terminations.
        ASSERT_EQ(net->sent.size(), 2 + 9 + 2 + 6);
        for (const SentDatagram &d : net->sent)
            EXPECT_EQ(d.bytes.mid(22, 16), cid) << "transmission " << transmission;
    }
}

// Each universe's packet is written over in place; priority and sync address changes between
// frames reach the next packet, and earlier packets stay as they were sent.
TEST_F(LightingSenders, SacnRefilledPacketsEqualNewOnes)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    const QByteArray cid = testCid();
    s.setCidSource([cid] { return cid; });
    s.setActive(true);
    net->sent.clear();
    const struct {
        int priority;
        int syncUniverse;
    } frames[] = {{100, 0}, {150, 0}, {150, 12}, {20, 0}};
    QList<QByteArray> want;
    int sequence = 0;
    for (const auto &frame : frames) {
        s.setPriority(frame.priority);
        s.setSyncUniverse(frame.syncUniverse);
        ++sequence;
        for (int u : {5, 600}) {
            QByteArray data = rampBlock();
            data[u % 512] = char(sequence);
            ASSERT_TRUE(s.sendUniverse(u, data));
            want.append(buildSacnData(u, quint8(sequence), quint8(frame.priority), cid,
                                      QStringLiteral("ZOMO"), data, frame.syncUniverse, false));
        }
    }
    ASSERT_EQ(net->sent.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(net->sent.at(i).bytes, want.at(i)) << "packet " << i;
        EXPECT_EQ(net->sent.at(i).to, sacnMulticastAddress(i % 2 ? 600 : 5));
    }
}

TEST_F(LightingSenders, SacnSettersClamp)
{
    SacnSender s(fakeSockets(std::make_shared<FakeNetwork>()));
    s.setSyncUniverse(70000);
    EXPECT_EQ(s.syncUniverse(), 63999);
    s.setSyncUniverse(-3);
    EXPECT_EQ(s.syncUniverse(), 0);
    s.setPriority(250);
    EXPECT_EQ(s.priority(), 200);
    s.setPriority(-1);
    EXPECT_EQ(s.priority(), 0);
}

TEST_F(LightingSenders, SacnUniverseListAndDiscovery)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    s.setActive(true);
    // With nothing sent yet the announcement is one empty page.
    ASSERT_EQ(net->sent.size(), 1);
    EXPECT_EQ(net->sent.at(0).bytes.size(), 120);
    EXPECT_EQ(net->sent.at(0).to, QStringLiteral("239.255.250.214"));
    EXPECT_EQ(s.discoveryPackets(), 1);
    s.sendUniverse(3, rampBlock());
    s.sendUniverse(1, rampBlock());
    s.setSyncUniverse(2);
    EXPECT_EQ(s.universeList(), (QList<int>{1, 2, 3}));
    s.setSyncUniverse(3);
    EXPECT_EQ(s.universeList(), (QList<int>{1, 3}));
    net->failWrites = true;
    EXPECT_FALSE(s.sendDiscovery());
    EXPECT_EQ(s.discoveryPackets(), 1);
    // A failed sync write still uses up its sequence.
    EXPECT_FALSE(s.sendSync());
    net->failWrites = false;
    net->sent.clear();
    ASSERT_TRUE(s.sendSync());
    EXPECT_EQ(byteAt(net->sent.at(0).bytes, 44), 2);
    EXPECT_EQ(s.syncsSent(), 1);
}

TEST_F(LightingSenders, SacnRefusesOutOfRangeAndWrongSizes)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    s.setActive(true);
    net->sent.clear();
    EXPECT_FALSE(s.sendUniverse(0, rampBlock()));
    EXPECT_FALSE(s.sendUniverse(64000, rampBlock()));
    EXPECT_FALSE(s.sendUniverse(1, QByteArray(100, '\0')));
    EXPECT_FALSE(s.sendSync());   // no sync universe
    EXPECT_TRUE(net->sent.isEmpty());
}

TEST_F(LightingSenders, SacnMissingAdapterOrBindFailureLeavesItIdle)
{
    auto net = std::make_shared<FakeNetwork>();
    SacnSender s(fakeSockets(net));
    s.setAdapter(QStringLiteral("zmnosuch0"));
    s.setActive(true);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(net->sockets, 0);
    s.setAdapter(QString());
    net->refuseBind = true;
    s.setActive(true);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.problem(), QStringLiteral("cannot bind to the selected network card: address in use"));
    EXPECT_TRUE(s.boundAddress().isEmpty());
}

}
