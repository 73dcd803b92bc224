#include "fakedatagramsocket.h"
#include "lighting/artnetpackets.h"
#include "lighting/dmxrouter.h"
#include "lighting/sacnpackets.h"
#include "lightingtesthelpers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

enum class Port { ArtNet, Sacn };

struct BadDatagram {
    const char *name;
    Port port;
    QByteArray bytes;
    const char *from;
    bool refused; // sent from outside the allow list
};

const QByteArray cidA(16, 'A');

// Sets the process-wide OEM code for one test and puts the old one back, whatever the outcome.
struct OemCodeForTest {
    explicit OemCodeForTest(quint16 code) : before(artNetOemCode) { artNetOemCode = code; }
    ~OemCodeForTest() { artNetOemCode = before; }
    quint16 before;
};
const QString goodPeer = QStringLiteral("198.18.0.2");
const char *outsider = "198.18.0.9";

QByteArray levels(int first)
{
    QByteArray b(512, '\0');
    b[0] = char(first);
    return b;
}

QByteArray sacnData(int sequence, int first)
{
    return buildSacnData(1, quint8(sequence), 100, cidA, QStringLiteral("desk"), levels(first), 0,
                         false);
}

QByteArray patched(QByteArray b, int offset, int value)
{
    b[offset] = char(value);
    return b;
}

QByteArray nodeReply(const char *shortName)
{
    ArtPollReplyFields f;
    f.versionText = QStringLiteral("2.0.1");
    QByteArray r = buildArtPollReply(f);
    const QByteArray name(shortName);
    r.replace(26, 18, name + QByteArray(18 - name.size(), '\0'));
    return r;
}

QList<BadDatagram> badDatagrams()
{
    const QByteArray artDmx = buildArtDmx(0, 3, levels(99));
    // A newer sequence than the desk's, so a malformed packet that got through would show.
    const QByteArray sacn = sacnData(5, 99);
    return {
        {"empty at Art-Net", Port::ArtNet, QByteArray(), "198.18.0.2", false},
        {"Art-Net id only", Port::ArtNet, QByteArray("Art-Net\0", 8), "198.18.0.2", false},
        {"ArtDmx header without data", Port::ArtNet, artDmx.left(18), "198.18.0.2", false},
        {"ArtDmx with length 0", Port::ArtNet, patched(patched(artDmx, 16, 0), 17, 0), "198.18.0.2",
         false},
        {"ArtDmx with a wrong id", Port::ArtNet, patched(artDmx, 3, 'X'), "198.18.0.2", false},
        {"ArtDmx whose id is not zero-terminated", Port::ArtNet, patched(artDmx, 7, '!'),
         "198.18.0.2", false},
        {"ArtPoll of 13 bytes", Port::ArtNet, buildArtPoll().left(13), "198.18.0.2", false},
        {"ArtPollReply of 19 bytes", Port::ArtNet, nodeReply("Short").left(19), "198.18.0.3",
         false},
        {"unknown OpCode", Port::ArtNet, patched(artDmx, 9, 0x60), "198.18.0.2", false},
        {"sACN at the Art-Net port", Port::ArtNet, sacn, "198.18.0.2", false},
        {"OSC at the Art-Net port", Port::ArtNet, QByteArray("/zomo/go\0\0\0\0,\0\0\0", 16),
         "198.18.0.2", false},
        {"empty at sACN", Port::Sacn, QByteArray(), "198.18.0.2", false},
        {"sACN cut to 126 bytes", Port::Sacn, sacn.left(126), "198.18.0.2", false},
        {"sACN with a wrong ACN id", Port::Sacn, patched(sacn, 6, 'Z'), "198.18.0.2", false},
        {"sACN with another root vector", Port::Sacn, patched(sacn, 21, 8), "198.18.0.2", false},
        {"sACN with another framing vector", Port::Sacn, patched(sacn, 43, 1), "198.18.0.2", false},
        {"sACN sync", Port::Sacn, buildSacnSync(5, 1, cidA), "198.18.0.2", false},
        {"sACN universe discovery", Port::Sacn,
         buildSacnDiscovery({1}, cidA, QStringLiteral("desk")).value(0), "198.18.0.2", false},
        {"ArtDmx at the sACN port", Port::Sacn, artDmx, "198.18.0.2", false},
        {"refused ArtDmx", Port::ArtNet, artDmx, outsider, true},
        {"refused ArtPoll", Port::ArtNet, buildArtPoll(), outsider, true},
        {"refused ArtPollReply", Port::ArtNet, nodeReply("Stranger"), outsider, true},
        {"refused sACN", Port::Sacn, sacn, outsider, true},
        {"refused junk", Port::Sacn, QByteArray("junk"), outsider, true},
    };
}

// What the router shows of its state, all of which a bad datagram must leave as it was.
struct RouterState {
    int pollsSeen;
    int artnetPackets;
    int sacnPackets;
    QVariantList nodes;
    int refused;
    QString lastRefused;
    bool operator==(const RouterState &) const = default;
};

RouterState stateOf(const DmxRouter &r)
{
    return {r.pollsSeen(),       r.artnetPackets(), r.sacnPackets(),
            r.discoveredNodes(), r.inRefused(),     r.inLastRefused()};
}

// Each row starts from a router that already holds levels, a node, a poll and a desk that owns
// sACN universe 1; the row's datagram must change none of it (a refused one only the refusal
// count and the last refused sender), and the desk's next packets must still be taken.
TEST(DmxRouterBadInput, MalformedShortForeignAndRefusedDatagramsChangeNothing)
{
    ensureLightingTestApp();
    // So that a poll taken by mistake would schedule an answer.
    const OemCodeForTest oem(0x1234);
    for (const BadDatagram &row : badDatagrams()) {
        SCOPED_TRACE(row.name);
        auto artnetNet = std::make_shared<FakeNetwork>();
        auto sacnNet = std::make_shared<FakeNetwork>();
        int socketsMade = 0;
        const DatagramSocketFactory sockets = [&]() -> std::unique_ptr<DatagramSocket> {
            return std::make_unique<FakeDatagramSocket>(socketsMade++ == 0 ? artnetNet : sacnNet);
        };
        int scheduled = 0;
        DmxRouter router(
            sockets, [] { return qint64(5000); },
            [&scheduled](int, std::function<void()>) { ++scheduled; });
        router.setArtnetOn(true);
        router.setSacnOn(true);
        ASSERT_TRUE(router.artnetOn() && router.sacnOn());
        artnetNet->deliver(buildArtDmx(0, 1, levels(10)), goodPeer);
        sacnNet->deliver(sacnData(1, 20), goodPeer);
        artnetNet->deliver(nodeReply("Known"), QStringLiteral("198.18.0.5"));
        artnetNet->deliver(buildArtPoll(), goodPeer);
        router.setInAllowFrom(QStringLiteral("198.18.0.0/29"));
        const RouterState before = stateOf(router);
        const int scheduledBefore = scheduled;
        ASSERT_EQ(before.nodes.size(), 1);

        QSignalSpy events(&router, &DmxRouter::dmxEvent);
        QSignalSpy nodes(&router, &DmxRouter::nodesChanged);
        keepFuzzSeed(row.port == Port::ArtNet ? "artnet" : "e131", row.bytes);
        if (row.bytes.size() > 19 && row.bytes.startsWith("Art-Net"))
            keepFuzzSeed("artpollreply", row.bytes);
        (row.port == Port::ArtNet ? artnetNet : sacnNet)
            ->deliver(row.bytes, QString::fromLatin1(row.from));

        RouterState wanted = before;
        if (row.refused) {
            wanted.refused += 1;
            wanted.lastRefused = QString::fromLatin1(row.from);
        }
        EXPECT_EQ(stateOf(router), wanted);
        EXPECT_EQ(events.count(), 0);
        EXPECT_EQ(nodes.count(), 0);
        EXPECT_EQ(scheduled, scheduledBefore);
        EXPECT_TRUE(artnetNet->sent.isEmpty() && sacnNet->sent.isEmpty());

        // The levels are as they were, and the desk still owns universe 1 at its own sequence.
        artnetNet->deliver(buildArtDmx(0, 2, levels(11)), goodPeer);
        sacnNet->deliver(sacnData(2, 21), goodPeer);
        ASSERT_EQ(events.count(), 2);
        EXPECT_EQ(events.at(0), (QVariantList{QStringLiteral("ArtNet"), 0, 1, 11}));
        EXPECT_EQ(events.at(1), (QVariantList{QStringLiteral("sACN"), 1, 1, 21}));
    }
}

} // namespace
