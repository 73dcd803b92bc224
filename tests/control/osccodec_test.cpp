#include "control/osccodec.h"

#include "controltestapp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

QByteArray nul(int n)
{
    return QByteArray(n, '\0');
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray bundleOf(const QList<QByteArray> &elements)
{
    QByteArray b = QByteArray("#bundle") + nul(1) + nul(8);
    for (const QByteArray &e : elements)
        b += be32(quint32(e.size())) + e;
    return b;
}

struct EncodeCase {
    const char *what;
    QString address;
    QVariantList args;
    QByteArray bytes;
};

class OscEncodeTable : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(OscEncodeTable, WritesFieldByField)
{
    const EncodeCase &c = GetParam();
    EXPECT_EQ(encodeOscMessage(c.address, c.args).toHex(' '), c.bytes.toHex(' ')) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OscEncodeTable,
    ::testing::Values(
        EncodeCase{"int: address 12, tags 4, value 4",
                   QStringLiteral("/zomo/cue"),
                   {7},
                   QByteArray("/zomo/cue") + nul(3) + QByteArray(",i") + nul(2) + be32(7)},
        EncodeCase{"address of four bytes still gets four NULs",
                   QStringLiteral("/abc"),
                   {},
                   QByteArray("/abc") + nul(4) + QByteArray(",") + nul(3)},
        EncodeCase{"bools carry no data",
                   QStringLiteral("/b"),
                   {true, false},
                   QByteArray("/b") + nul(2) + QByteArray(",TF") + nul(1)},
        EncodeCase{"double goes as 32-bit float",
                   QStringLiteral("/f"),
                   {2.5},
                   QByteArray("/f") + nul(2) + QByteArray(",f") + nul(2) + be32(0x40200000)},
        EncodeCase{"64-bit integer goes as 32-bit int",
                   QStringLiteral("/i"),
                   {qint64(-2)},
                   QByteArray("/i") + nul(2) + QByteArray(",i") + nul(2) + be32(0xFFFFFFFE)},
        EncodeCase{"string padded",
                   QStringLiteral("/s"),
                   {QStringLiteral("ABCD")},
                   QByteArray("/s") + nul(2) + QByteArray(",s") + nul(2) + QByteArray("ABCD") +
                       nul(4)},
        EncodeCase{"other values go as their text",
                   QStringLiteral("/s"),
                   {QVariant(QChar(u'x'))},
                   QByteArray("/s") + nul(2) + QByteArray(",s") + nul(2) + QByteArray("x") +
                       nul(3)},
        EncodeCase{"no leading slash: nothing", QStringLiteral("zomo/go"), {}, QByteArray()}));

struct DecodeCase {
    const char *what;
    QByteArray bytes;
    QStringList addresses; // one per delivered message
    QVariantList firstArgs;
};

class OscDecodeTable : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(OscDecodeTable, DeliversWhatTheDatagramHolds)
{
    const DecodeCase &c = GetParam();
    keepFuzzSeed("osc", c.bytes);
    const QList<OscMessage> got = decodeOscPacket(c.bytes);
    QStringList addresses;
    for (const OscMessage &m : got)
        addresses.append(m.address);
    EXPECT_EQ(addresses, c.addresses) << c.what;
    if (!got.isEmpty()) {
        EXPECT_EQ(got.first().args, c.firstArgs) << c.what;
        for (int i = 0; i < c.firstArgs.size() && i < got.first().args.size(); ++i)
            EXPECT_EQ(got.first().args[i].metaType(), c.firstArgs[i].metaType())
                << c.what << " arg " << i;
    }
}

const QByteArray kGo = QByteArray("/zomo/go") + nul(4) + QByteArray(",") + nul(3);

INSTANTIATE_TEST_SUITE_P(
    Datagrams, OscDecodeTable,
    ::testing::Values(
        DecodeCase{
            "no tag string", QByteArray("/zomo/go") + nul(4), {QStringLiteral("/zomo/go")}, {}},
        DecodeCase{"empty tags", kGo, {QStringLiteral("/zomo/go")}, {}},
        DecodeCase{"all types",
                   QByteArray("/t") + nul(2) + QByteArray(",ifsTFdh") + nul(4) + be32(quint32(-5)) +
                       be32(0x3E800000) + QByteArray("hi") + nul(2) + nul(8) + nul(8),
                   {QStringLiteral("/t")},
                   {-5, 0.25f, QStringLiteral("hi"), true, false}},
        DecodeCase{"unknown tag ends the list",
                   QByteArray("/u") + nul(2) + QByteArray(",ix") + nul(1) + be32(3),
                   {QStringLiteral("/u")},
                   {3}},
        DecodeCase{"d i s: the double is skipped",
                   QByteArray("/d") + nul(2) + QByteArray(",dis") + nul(4) + nul(8) + be32(9) +
                       QByteArray("ok") + nul(2),
                   {QStringLiteral("/d")},
                   {9, QStringLiteral("ok")}},
        DecodeCase{"int with two bytes",
                   QByteArray("/i") + nul(2) + QByteArray(",i") + nul(2) + nul(2),
                   {},
                   {}},
        DecodeCase{"string without end",
                   QByteArray("/s") + nul(2) + QByteArray(",s") + nul(2) + QByteArray("ABC"),
                   {},
                   {}},
        DecodeCase{"tags without end", QByteArray("/t") + nul(2) + QByteArray(",iii"), {}, {}},
        DecodeCase{"double cut short",
                   QByteArray("/d") + nul(2) + QByteArray(",d") + nul(2) + nul(4),
                   {},
                   {}},
        DecodeCase{"address without end", QByteArray("/zomo/go"), {}, {}},
        DecodeCase{"three bytes", QByteArray("/ab"), {}, {}},
        DecodeCase{"neither message nor bundle", QByteArray("zomo") + nul(4), {}, {}},
        DecodeCase{"bundle of two",
                   bundleOf({kGo, QByteArray("/b") + nul(2) + QByteArray(",T") + nul(2)}),
                   {QStringLiteral("/zomo/go"), QStringLiteral("/b")},
                   {}},
        DecodeCase{"bundle element passing the end stops the bundle",
                   bundleOf({kGo}) + be32(100) + kGo,
                   {QStringLiteral("/zomo/go")},
                   {}},
        DecodeCase{"negative element size", bundleOf({}) + be32(0xFFFFFFF0) + kGo, {}, {}},
        DecodeCase{"bundle header only", bundleOf({}), {}, {}}));

TEST(OscCodec, BundlesNestEightDeepButNotNine)
{
    QByteArray eight = kGo;
    for (int i = 0; i < 8; ++i)
        eight = bundleOf({eight});
    EXPECT_EQ(decodeOscPacket(eight).size(), 1);
    EXPECT_TRUE(decodeOscPacket(bundleOf({eight})).isEmpty());
}

TEST(OscCodec, RoundTrip)
{
    const QVariantList args{
        1, -7, 0.5, true, false, QStringLiteral("ACT 1 SC 2"), QStringLiteral("")};
    const auto got = decodeOscPacket(encodeOscMessage(QStringLiteral("/zomo/cue/name"), args));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].address, QStringLiteral("/zomo/cue/name"));
    const QVariantList want{
        1, -7, 0.5f, true, false, QStringLiteral("ACT 1 SC 2"), QStringLiteral("")};
    EXPECT_EQ(got[0].args, want);
    EXPECT_EQ(oscMessageText(got[0].address, {3, true}), QStringLiteral("/zomo/cue/name 3 true"));
}

} // namespace
