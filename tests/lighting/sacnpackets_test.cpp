#include "lighting/lightingidentity.h"
#include "lighting/sacnpackets.h"
#include "lighting/sacnsourcestate.h"
#include "lightingtesthelpers.h"

#include <gtest/gtest.h>

namespace {

QByteArray testCid()
{
    return QByteArray::fromHex("00112233445566778899aabbccddeeff");
}

TEST(SacnData, FieldByField)
{
    const QByteArray p = buildSacnData(300, 17, 120, testCid(), QStringLiteral("ZOMO"), rampBlock(),
                                       0, false);
    keepFuzzSeed("e131", p);
    ASSERT_EQ(p.size(), 638);
    EXPECT_EQ(be16(p, 0), 0x0010);
    EXPECT_EQ(be16(p, 2), 0);
    EXPECT_EQ(p.mid(4, 12), QByteArray("ASC-E1.17\0\0\0", 12));
    EXPECT_EQ(be16(p, 16), 0x726E);
    EXPECT_EQ(p.mid(18, 4), QByteArray("\0\0\0\x04", 4));
    EXPECT_EQ(p.mid(22, 16), testCid());
    EXPECT_EQ(be16(p, 38), 0x7258);
    EXPECT_EQ(p.mid(40, 4), QByteArray("\0\0\0\x02", 4));
    EXPECT_EQ(p.mid(44, 64), QByteArray("ZOMO").leftJustified(64, '\0'));
    EXPECT_EQ(byteAt(p, 108), 120);
    EXPECT_EQ(be16(p, 109), 0);
    EXPECT_EQ(byteAt(p, 111), 17);
    EXPECT_EQ(byteAt(p, 112), 0);
    EXPECT_EQ(be16(p, 113), 300);
    EXPECT_EQ(be16(p, 115), 0x720B);
    EXPECT_EQ(byteAt(p, 117), 0x02);
    EXPECT_EQ(byteAt(p, 118), 0xA1);
    EXPECT_EQ(be16(p, 119), 0);
    EXPECT_EQ(be16(p, 121), 1);
    EXPECT_EQ(be16(p, 123), 513);
    EXPECT_EQ(byteAt(p, 125), 0);
    EXPECT_EQ(p.mid(126), rampBlock());

    const SacnDataPacket back = decodeSacnData(p);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.hasDmx);
    EXPECT_EQ(back.universe, 300);
    EXPECT_EQ(back.cid, testCid());
    EXPECT_EQ(back.sequence, 17);
    EXPECT_EQ(back.priority, 120);
    EXPECT_FALSE(back.terminated);
    EXPECT_EQ(back.data, rampBlock());
}

struct OptionsCase {
    int sync;
    bool terminated;
    int syncField;
    int options;
};

class SacnOptions : public ::testing::TestWithParam<OptionsCase>
{
};

TEST_P(SacnOptions, SyncAddressAndOptionBits)
{
    const OptionsCase c = GetParam();
    const QByteArray p = buildSacnData(1, 0, 100, testCid(), QStringLiteral("ZOMO"), rampBlock(),
                                       c.sync, c.terminated);
    EXPECT_EQ(be16(p, 109), c.syncField);
    EXPECT_EQ(byteAt(p, 112), c.options);
    EXPECT_EQ(decodeSacnData(p).terminated, c.terminated);
}

INSTANTIATE_TEST_SUITE_P(Options, SacnOptions,
                         ::testing::Values(OptionsCase{0, false, 0, 0x00},
                                           OptionsCase{7, false, 7, 0x20},
                                           OptionsCase{0, true, 0, 0x40},
                                           OptionsCase{7, true, 7, 0x60},
                                           OptionsCase{-3, false, 0, 0x00}));

// The next packet of a universe written over the last one: byte for byte what a new one holds,
// whatever changed of sequence, priority, sync address, termination and data.
TEST(SacnData, RefillInPlaceEqualsANewPacket)
{
    const QByteArray cid = sacnCidFor(QStringLiteral("02:00:00:00:00:01"));
    const QString name = QStringLiteral("ZOMO");
    const struct {
        const char *name;
        quint8 sequence;
        quint8 priority;
        int syncUniverse;
        bool terminated;
        QByteArray data;
    } rows[] = {
        {"next sequence", 2, 100, 0, false, rampBlock()},
        {"priority changed", 3, 200, 0, false, rampBlock()},
        {"sync address set", 4, 200, 9, false, QByteArray(512, char(0x55))},
        {"sync address cleared", 5, 100, 0, false, QByteArray(512, '\0')},
        {"terminated with sync", 6, 0, 63999, true, rampBlock()},
        {"short data zero-filled", 0, 100, 0, false, QByteArray(5, char(3))},
        {"long data cut", 1, 100, 0, false, rampBlock() + QByteArray(9, char(1))},
    };
    QByteArray packet = buildSacnData(321, 1, 100, cid, name, QByteArray(512, char(0xEE)), 7, true);
    for (const auto &row : rows) {
        refillSacnData(packet, row.sequence, row.priority, row.data, row.syncUniverse,
                       row.terminated);
        EXPECT_EQ(packet, buildSacnData(321, row.sequence, row.priority, cid, name, row.data,
                                        row.syncUniverse, row.terminated))
            << row.name;
    }
}

TEST(SacnData, SourceNameCutAt63Bytes)
{
    const QString longName = QString(70, QChar(0x00E9));   // two bytes each in UTF-8
    const QByteArray p =
        buildSacnData(1, 0, 100, testCid(), longName, rampBlock(), 0, false);
    ASSERT_EQ(p.size(), 638);
    EXPECT_EQ(p.mid(44, 63), longName.toUtf8().left(63));
    EXPECT_EQ(byteAt(p, 107), 0);
}

struct DiscoveryCase {
    int universes;
    QList<int> sizes;
};

class SacnDiscovery : public ::testing::TestWithParam<DiscoveryCase>
{
};

TEST_P(SacnDiscovery, PagesOf512)
{
    const DiscoveryCase c = GetParam();
    QList<int> list;
    for (int i = 0; i < c.universes; ++i)
        list.append(i + 1);
    const QList<QByteArray> pages = buildSacnDiscovery(list, testCid(), QStringLiteral("ZOMO"));
    ASSERT_EQ(pages.size(), c.sizes.size());
    int next = 1;
    for (int i = 0; i < pages.size(); ++i) {
        const QByteArray &p = pages.at(i);
        keepFuzzSeed("e131", p);
        ASSERT_EQ(p.size(), c.sizes.at(i));
        EXPECT_EQ(be16(p, 16), 0x7000 | (p.size() - 16));
        EXPECT_EQ(p.mid(18, 4), QByteArray("\0\0\0\x08", 4));
        EXPECT_EQ(be16(p, 38), 0x7000 | (p.size() - 38));
        EXPECT_EQ(p.mid(40, 4), QByteArray("\0\0\0\x02", 4));
        EXPECT_EQ(p.mid(108, 4), QByteArray(4, '\0'));
        EXPECT_EQ(be16(p, 112), 0x7000 | (p.size() - 112));
        EXPECT_EQ(p.mid(114, 4), QByteArray("\0\0\0\x01", 4));
        EXPECT_EQ(byteAt(p, 118), i);
        EXPECT_EQ(byteAt(p, 119), pages.size() - 1);
        for (int off = 120; off < p.size(); off += 2)
            EXPECT_EQ(be16(p, off), next++);
        EXPECT_FALSE(decodeSacnData(p).ok);
    }
    EXPECT_EQ(next, c.universes + 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, SacnDiscovery,
                         ::testing::Values(DiscoveryCase{0, {120}}, DiscoveryCase{1, {122}},
                                           DiscoveryCase{512, {1144}},
                                           DiscoveryCase{513, {1144, 122}},
                                           DiscoveryCase{1024, {1144, 1144}}));

TEST(SacnSync, FortyNineBytesWithoutData)
{
    const QByteArray p = buildSacnSync(250, 7, testCid());
    keepFuzzSeed("e131", p);
    ASSERT_EQ(p.size(), 49);
    EXPECT_EQ(be16(p, 16), 0x7021);
    EXPECT_EQ(p.mid(18, 4), QByteArray("\0\0\0\x08", 4));
    EXPECT_EQ(p.mid(22, 16), testCid());
    EXPECT_EQ(be16(p, 38), 0x700B);
    EXPECT_EQ(p.mid(40, 4), QByteArray("\0\0\0\x01", 4));
    EXPECT_EQ(byteAt(p, 44), 250);
    EXPECT_EQ(be16(p, 45), 7);
    EXPECT_EQ(be16(p, 47), 0);
    EXPECT_FALSE(decodeSacnData(p).ok);
}

TEST(SacnMulticast, GroupOfUniverse)
{
    EXPECT_EQ(sacnMulticastAddress(1), QStringLiteral("239.255.0.1"));
    EXPECT_EQ(sacnMulticastAddress(256), QStringLiteral("239.255.1.0"));
    EXPECT_EQ(sacnMulticastAddress(63999), QStringLiteral("239.255.249.255"));
    EXPECT_EQ(sacnMulticastAddress(sacnDiscoveryUniverse), QStringLiteral("239.255.250.214"));
}

TEST(SacnCid, StableVersion4Variant1)
{
    const QByteArray a = sacnSourceCid();
    ASSERT_EQ(a.size(), 16);
    EXPECT_EQ(a, sacnSourceCid());
    for (const QString &identity : {QStringLiteral("02:00:00:00:00:01"), QStringLiteral("host")}) {
        const QByteArray cid = sacnCidFor(identity);
        ASSERT_EQ(cid.size(), 16);
        EXPECT_EQ(byteAt(cid, 6) >> 4, 0x4);
        EXPECT_EQ(byteAt(cid, 8) >> 6, 0x2);
    }
    EXPECT_EQ(byteAt(a, 6) >> 4, 0x4);
    EXPECT_EQ(byteAt(a, 8) >> 6, 0x2);
    EXPECT_NE(sacnCidFor(QStringLiteral("a")), sacnCidFor(QStringLiteral("b")));
}

struct SacnDecodeCase {
    const char *name;
    QByteArray datagram;
    bool ok;
    bool hasDmx;
    int dataSize;
};

class SacnDecode : public ::testing::TestWithParam<SacnDecodeCase>
{
};

TEST_P(SacnDecode, AppliesTheLengthRules)
{
    const SacnDecodeCase &c = GetParam();
    keepFuzzSeed("e131", c.datagram);
    const SacnDataPacket d = decodeSacnData(c.datagram);
    EXPECT_EQ(d.ok, c.ok) << c.name;
    EXPECT_EQ(d.hasDmx, c.hasDmx) << c.name;
    EXPECT_EQ(d.data.size(), c.dataSize) << c.name;
}

QByteArray data()
{
    return buildSacnData(9, 1, 100, testCid(), QStringLiteral("ZOMO"), rampBlock(), 0, false);
}

QByteArray patched(int offset, int value, int size = 638)
{
    QByteArray p = data();
    p[offset] = char(value);
    return p.left(size);
}

QByteArray withCount(int count)
{
    QByteArray p = data();
    p[123] = char(count >> 8);
    p[124] = char(count & 0xFF);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, SacnDecode,
    ::testing::Values(SacnDecodeCase{"full", data(), true, true, 512},
                      SacnDecodeCase{"127 bytes", data().left(127), true, true, 1},
                      SacnDecodeCase{"126 bytes", data().left(126), false, false, 0},
                      SacnDecodeCase{"count 101", withCount(101), true, true, 100},
                      SacnDecodeCase{"count 1", withCount(1), true, false, 0},
                      SacnDecodeCase{"count above datagram", withCount(0xFFFF), true, true, 512},
                      SacnDecodeCase{"start code 0xDD", patched(125, 0xDD), true, false, 0},
                      SacnDecodeCase{"other DMP vector", patched(117, 0x01), true, false, 0},
                      SacnDecodeCase{"other address type", patched(118, 0xA2), true, false, 0},
                      SacnDecodeCase{"root vector 8", patched(21, 8), false, false, 0},
                      SacnDecodeCase{"framing vector 1", patched(43, 1), false, false, 0},
                      SacnDecodeCase{"foreign identifier", patched(4, 'B'), false, false, 0},
                      SacnDecodeCase{"empty", QByteArray(), false, false, 0}));

// Times in ms; A and B are two sources on one universe.
struct ArbitrationStep {
    char source;
    int priority;
    int sequence;
    bool terminated;
    qint64 at;
    bool accepted;
};

TEST(SacnSourceState, ArbitratesOneUniverse)
{
    const QByteArray a = QByteArray(16, 'A');
    const QByteArray b = QByteArray(16, 'B');
    const ArbitrationStep steps[] = {
        {'A', 100, 1, false, 0, true},     {'B', 100, 1, false, 10, false},
        {'B', 150, 2, false, 20, true},    {'A', 100, 2, false, 30, false},
        {'B', 150, 1, false, 40, false},   {'B', 150, 3, false, 50, true},
        {'A', 100, 3, false, 2650, true},  {'A', 100, 4, true, 2700, false},
        {'B', 10, 9, false, 2710, true},
    };
    SacnSourceState s;
    for (const ArbitrationStep &st : steps) {
        EXPECT_EQ(s.accept(st.source == 'A' ? a : b, st.priority, st.sequence, st.terminated, st.at),
                  st.accepted)
            << st.source << " at " << st.at;
    }
}

TEST(SacnSourceState, SequenceWindowFromTheOwner)
{
    const QByteArray a = QByteArray(16, 'A');
    for (int last : {0, 100, 250, 255}) {
        for (int ahead = -30; ahead <= 255; ++ahead) {
            SacnSourceState s;
            ASSERT_TRUE(s.accept(a, 100, last, false, 0));
            const int seq = (last + ahead + 256) & 0xFF;
            const int forward = (seq - last + 256) & 0xFF;
            const bool expected = forward >= 1 && forward <= 236;
            EXPECT_EQ(s.accept(a, 100, seq, false, 1), expected) << last << " then " << seq;
        }
    }
}

TEST(SacnSourceState, TerminationFromAnotherSourceChangesNothing)
{
    SacnSourceState s;
    ASSERT_TRUE(s.accept(QByteArray(16, 'A'), 100, 1, false, 0));
    EXPECT_FALSE(s.accept(QByteArray(16, 'B'), 200, 1, true, 5));
    EXPECT_EQ(s.cid, QByteArray(16, 'A'));
    EXPECT_FALSE(s.accept(QByteArray(16, 'B'), 100, 1, false, 6));
}

}
