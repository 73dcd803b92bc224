#include "lighting/artnetpackets.h"
#include "lighting/lightingidentity.h"
#include "lightingtesthelpers.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace {

struct PortCase {
    int port;
    int subUni;
    int net;
};

class ArtDmxPorts : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(ArtDmxPorts, SplitsThePortAddressIntoSubUniAndNet)
{
    const PortCase c = GetParam();
    const QByteArray p = buildArtDmx(c.port, 7, rampBlock());
    keepFuzzSeed("artnet", p);
    ASSERT_EQ(p.size(), 530);
    EXPECT_EQ(byteAt(p, 14), c.subUni);
    EXPECT_EQ(byteAt(p, 15), c.net);
    // Read back the way the input side reads it: SubUni then Net, low byte first.
    const ArtNetDatagram d = decodeArtNet(p);
    EXPECT_EQ(d.kind, ArtNetDatagram::Dmx);
    EXPECT_EQ(d.universe, c.port);
}

INSTANTIATE_TEST_SUITE_P(Ports, ArtDmxPorts,
                         ::testing::Values(PortCase{0, 0, 0}, PortCase{0x1234, 0x34, 0x12},
                                           PortCase{0x7FFF, 0xFF, 0x7F}, PortCase{256, 0, 1}));

TEST(ArtDmx, HeaderAndDataFieldByField)
{
    const QByteArray p = buildArtDmx(3, 200, rampBlock());
    EXPECT_EQ(p.left(8), QByteArray("Art-Net\0", 8));
    EXPECT_EQ(byteAt(p, 8), 0x00);
    EXPECT_EQ(byteAt(p, 9), 0x50);
    EXPECT_EQ(byteAt(p, 10), 0);
    EXPECT_EQ(byteAt(p, 11), 14);
    EXPECT_EQ(byteAt(p, 12), 200);
    EXPECT_EQ(byteAt(p, 13), 0);
    EXPECT_EQ(be16(p, 16), 512);
    EXPECT_EQ(p.mid(18), rampBlock());
    EXPECT_EQ(byteAt(p, 18), 1);   // channel 1
    EXPECT_EQ(byteAt(p, 529), 512 % 251);
}

TEST(ArtDmx, AlwaysFullLengthWhateverThePatchUses)
{
    const QByteArray p = buildArtDmx(1, 1, QByteArray(3, char(9)));
    ASSERT_EQ(p.size(), 530);
    EXPECT_EQ(be16(p, 16), 512);
    EXPECT_EQ(p.mid(18, 3), QByteArray(3, char(9)));
    EXPECT_EQ(p.mid(21), QByteArray(509, '\0'));
}

// The next datagram of a universe written over the last one: byte for byte what a new one holds,
// short data zero-filled and long data cut as buildArtDmx does.
TEST(ArtDmx, RefillInPlaceEqualsANewDatagram)
{
    const QByteArray full = rampBlock();
    const struct {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"full block", full},
        {"all zero", QByteArray(512, '\0')},
        {"three bytes", QByteArray(3, char(9))},
        {"a longer block is cut", full + QByteArray(20, char(7))},
    };
    QByteArray datagram = buildArtDmx(0x1234, 1, QByteArray(512, char(0xEE)));
    quint8 sequence = 1;
    for (const auto &row : rows) {
        ++sequence;
        refillArtDmx(datagram, sequence, row.data);
        EXPECT_EQ(datagram, buildArtDmx(0x1234, sequence, row.data)) << row.name;
    }
}

TEST(ArtPollAndSync, FourteenBytesWithTheirOpCodes)
{
    const QByteArray poll = buildArtPoll();
    const QByteArray sync = buildArtSync();
    keepFuzzSeed("artnet", poll);
    const QByteArray id("Art-Net\0", 8);
    EXPECT_EQ(poll, id + QByteArray("\x00\x20\x00\x0e\x00\x00", 6));
    EXPECT_EQ(sync, id + QByteArray("\x00\x52\x00\x0e\x00\x00", 6));
    EXPECT_EQ(decodeArtNet(poll).kind, ArtNetDatagram::Poll);
}

ArtPollReplyFields replyFields(bool dataReceived)
{
    ArtPollReplyFields f;
    f.ipv4 = QHostAddress(QStringLiteral("198.18.0.1")).toIPv4Address();
    f.mac = {0x02, 0xAB, 0x00, 0x10, 0xFE, 0x01};
    f.replyCounter = 42;
    f.versionText = QStringLiteral("1.7.300");
    f.dataReceived = dataReceived;
    f.oemCode = 0x1234;
    f.estaCode = 0x7FF3;
    return f;
}

TEST(ArtPollReply, FieldByField)
{
    const QByteArray p = buildArtPollReply(replyFields(false));
    keepFuzzSeed("artnet", p);
    ASSERT_EQ(p.size(), 239);
    EXPECT_EQ(p.left(8), QByteArray("Art-Net\0", 8));
    EXPECT_EQ(byteAt(p, 8), 0x00);
    EXPECT_EQ(byteAt(p, 9), 0x21);
    EXPECT_EQ(p.mid(10, 4), QByteArray("\xc6\x12\x00\x01", 4));
    EXPECT_EQ(byteAt(p, 14), 0x36);
    EXPECT_EQ(byteAt(p, 15), 0x19);
    EXPECT_EQ(byteAt(p, 16), 7);
    EXPECT_EQ(byteAt(p, 17), 300 & 0xFF);
    EXPECT_EQ(byteAt(p, 20), 0x12);
    EXPECT_EQ(byteAt(p, 21), 0x34);
    EXPECT_EQ(byteAt(p, 23), 0xD0);
    EXPECT_EQ(byteAt(p, 24), 0xF3);
    EXPECT_EQ(byteAt(p, 25), 0x7F);
    EXPECT_EQ(p.mid(26, 18), QByteArray("ZOMO").leftJustified(18, '\0'));
    EXPECT_EQ(p.mid(44, 64), QByteArray("ZOMO Media Server").leftJustified(64, '\0'));
    EXPECT_EQ(p.mid(108, 64),
              QByteArray("#0001 [0042] ZOMO 1.7.300 DMX in ready").leftJustified(64, '\0'));
    EXPECT_EQ(byteAt(p, 173), 1);
    EXPECT_EQ(byteAt(p, 174), 0x80);
    EXPECT_EQ(byteAt(p, 178), 0);
    EXPECT_EQ(byteAt(p, 194), 100);
    EXPECT_EQ(byteAt(p, 200), 2);
    EXPECT_EQ(p.mid(201, 6), QByteArray("\x02\xab\x00\x10\xfe\x01", 6));
    EXPECT_EQ(p.mid(207, 4), p.mid(10, 4));
    EXPECT_EQ(byteAt(p, 211), 1);
    EXPECT_EQ(byteAt(p, 212), 0x08);
    EXPECT_EQ(byteAt(p, 226), 0);
    EXPECT_EQ(byteAt(p, 227), 44);
    // Every byte not named above is zero.
    const QList<int> named = {8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  20,  21,
                              23,  24,  25,  173, 174, 194, 200, 201, 202, 203, 204, 205,
                              206, 207, 208, 209, 210, 211, 212, 227};
    for (int i = 0; i < p.size(); ++i) {
        const bool text = i < 8 || (i >= 26 && i < 172);
        if (!text && !named.contains(i)) {
            EXPECT_EQ(byteAt(p, i), 0) << "offset " << i;
        }
    }

    const ArtPollReplyInfo back = decodeArtPollReply(p);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.ipv4, replyFields(false).ipv4);
    EXPECT_EQ(back.shortName, QStringLiteral("ZOMO"));
    EXPECT_EQ(back.longName, QStringLiteral("ZOMO Media Server"));
    EXPECT_EQ(back.style, 2);
    EXPECT_EQ(back.mac, replyFields(false).mac);
}

TEST(ArtPollReply, GoodInputFollowsReceivedData)
{
    EXPECT_EQ(byteAt(buildArtPollReply(replyFields(true)), 178), 0x80);
    EXPECT_EQ(byteAt(buildArtPollReply(replyFields(false)), 178), 0);
}

TEST(ArtPollReply, NodeReportIsCutTo63CharactersAndZeroEnded)
{
    ArtPollReplyFields f = replyFields(false);
    f.replyCounter = 9999;
    f.versionText = QStringLiteral("1.2.3-") + QString(80, QLatin1Char('x'));
    const QByteArray p = buildArtPollReply(f);
    EXPECT_EQ(p.mid(108, 6), QByteArray("#0001 "));
    EXPECT_EQ(p.mid(114, 6), QByteArray("[9999]"));
    EXPECT_NE(byteAt(p, 170), 0);
    EXPECT_EQ(byteAt(p, 171), 0);
}

TEST(ArtPollReply, AddressNoInterfaceCarriesGivesZeroMac)
{
    const QHostAddress nowhere(QStringLiteral("203.0.113.77"));
    ArtPollReplyFields f = replyFields(false);
    f.ipv4 = nowhere.toIPv4Address();
    f.mac = macForAddress(nowhere);
    const QByteArray p = buildArtPollReply(f);
    EXPECT_EQ(p.mid(201, 6), QByteArray(6, '\0'));
    EXPECT_EQ(p.mid(10, 4), QByteArray("\xcb\x00\x71\x4d", 4));
    EXPECT_EQ(p.mid(207, 4), p.mid(10, 4));
}

struct MacCase {
    const char *text;
    std::array<quint8, 6> mac;
};

class HardwareAddresses : public ::testing::TestWithParam<MacCase>
{
};

TEST_P(HardwareAddresses, SixHexPartsOrNothing)
{
    EXPECT_EQ(parseHardwareAddress(QString::fromLatin1(GetParam().text)), GetParam().mac);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HardwareAddresses,
    ::testing::Values(MacCase{"02:AB:00:10:fe:01", {0x02, 0xAB, 0x00, 0x10, 0xFE, 0x01}},
                      MacCase{"", {}}, MacCase{"02:AB:00:10:fe", {}},
                      MacCase{"02:AB:00:10:fe:01:02", {}},
                      MacCase{"00:00:00:00:00:00:00:e0", {}}, MacCase{"zz:AB:00:10:fe:01", {}}));

struct DecodeCase {
    const char *name;
    QByteArray datagram;
    ArtNetDatagram::Kind kind;
    int universe;
    int dataSize;
};

class ArtNetDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ArtNetDecode, AppliesTheLengthRules)
{
    const DecodeCase &c = GetParam();
    keepFuzzSeed("artnet", c.datagram);
    const ArtNetDatagram d = decodeArtNet(c.datagram);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind == ArtNetDatagram::Dmx) {
        EXPECT_EQ(d.universe, c.universe) << c.name;
        EXPECT_EQ(d.data.size(), c.dataSize) << c.name;
    }
}

QByteArray withLength(int length, int size)
{
    QByteArray p = buildArtDmx(5, 1, rampBlock());
    p[16] = char(length >> 8);
    p[17] = char(length & 0xFF);
    return p.left(size);
}

QByteArray topBitUniverse()
{
    QByteArray p = buildArtDmx(0x12, 1, rampBlock());
    p[15] = char(0x80);
    return p;
}

QByteArray foreignId()
{
    QByteArray p = buildArtDmx(1, 1, rampBlock());
    p[7] = 'x';
    return p;
}

QByteArray opCode(quint16 op, int size)
{
    QByteArray p = buildArtDmx(1, 1, rampBlock()).left(size);
    p[8] = char(op & 0xFF);
    p[9] = char(op >> 8);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, ArtNetDecode,
    ::testing::Values(
        DecodeCase{"full", withLength(512, 530), ArtNetDatagram::Dmx, 5, 512},
        DecodeCase{"length 100", withLength(100, 530), ArtNetDatagram::Dmx, 5, 100},
        DecodeCase{"length 0", withLength(0, 530), ArtNetDatagram::Dmx, 5, 0},
        DecodeCase{"cut datagram", withLength(512, 40), ArtNetDatagram::Dmx, 5, 22},
        DecodeCase{"header only", withLength(512, 18), ArtNetDatagram::None, 0, 0},
        DecodeCase{"length above the datagram", withLength(0xFFFF, 530), ArtNetDatagram::Dmx, 5, 512},
        DecodeCase{"top bit kept", topBitUniverse(), ArtNetDatagram::Dmx, 0x8012, 512},
        DecodeCase{"foreign id", foreignId(), ArtNetDatagram::None, 0, 0},
        DecodeCase{"id only", QByteArray("Art-Net\0\0", 9), ArtNetDatagram::None, 0, 0},
        DecodeCase{"empty", QByteArray(), ArtNetDatagram::None, 0, 0},
        DecodeCase{"poll 13 bytes", opCode(0x2000, 13), ArtNetDatagram::None, 0, 0},
        DecodeCase{"poll 14 bytes", opCode(0x2000, 14), ArtNetDatagram::Poll, 0, 0},
        DecodeCase{"reply 19 bytes", opCode(0x2100, 19), ArtNetDatagram::None, 0, 0},
        DecodeCase{"reply 20 bytes", opCode(0x2100, 20), ArtNetDatagram::PollReply, 0, 0},
        DecodeCase{"sync is not read", opCode(0x5200, 14), ArtNetDatagram::None, 0, 0},
        DecodeCase{"opcode high byte first", opCode(0x0050, 530), ArtNetDatagram::None, 0, 0}));

TEST(ArtPollReplyDecode, ShortReplyKeepsOnlyWhatItCarries)
{
    const QByteArray p = buildArtPollReply(replyFields(false)).left(60);
    const ArtPollReplyInfo info = decodeArtPollReply(p);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.shortName, QStringLiteral("ZOMO"));
    EXPECT_TRUE(info.longName.isEmpty());
    EXPECT_EQ(info.style, 0);
}

}
