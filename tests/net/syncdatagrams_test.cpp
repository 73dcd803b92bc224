#include "net/pairingcode.h"
#include "net/syncdatagrams.h"
#include "net/syncsequenceguard.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

const QByteArray runKey(32, 'K');
const QHostAddress lanSender(QStringLiteral("198.18.0.2"));

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

std::string compact(const QJsonValue &v)
{
    return (v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact))
        .toStdString();
}

QByteArray signedBeacon(const QString &id, const QByteArray &key, quint64 counter,
                        qint64 wallMs = 1700000000000, const QString &run = QStringLiteral("a1"))
{
    return signSyncMessage(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("name"), QStringLiteral("MASTER-A")},
                                       {QStringLiteral("role"), 1}},
                           key, {run, counter, wallMs});
}

TEST(SyncDatagrams, SignedFormIsTheJsonABarAndTheLowerCaseHexHmac)
{
    const QByteArray d =
        signSyncMessage(json(R"({"k":"cq","id":"4242-0-0000beef","to":"m","t1":12.5})"), runKey,
                        {QStringLiteral("9f"), 7, 1700000000000});
    EXPECT_EQ(d,
              // The message with the envelope: version, run id, counter, wall clock.
              QByteArray(R"({"c":7,"id":"4242-0-0000beef","k":"cq","sid":"9f",)"
                         R"("t":1700000000000,"t1":12.5,"to":"m","v":2})")
                  // HMAC-SHA256 of exactly those bytes under 32 "K"s.
                  + "|e173c71e240e5a4656c31b1236d70c6c03fce567446ace38617988317c83c927");
    EXPECT_TRUE(signSyncMessage(json(R"({"id":"x"})"), QByteArray(), {"9f", 1, 1}).isEmpty());
}

TEST(SyncDatagrams, SplitsAtTheLastBar)
{
    struct Case {
        QByteArray datagram;
        QByteArray json;
        QByteArray signature;
        bool signedForm;
    } cases[] = {
        {"{\"a\":\"x|y\"}|0aFF", "{\"a\":\"x|y\"}", "\x0a\xff", true},
        // Non-hex bytes of the signature are skipped.
        {"{}|0a-zz-ff", "{}", "\x0a\xff", true},
        {"|abcd", "|abcd", "", false},
        {"{\"a\":1}", "{\"a\":1}", "", false},
        {"{}|", "{}", "", true},
    };
    for (const Case &c : cases) {
        const SyncDatagramParts p = splitSyncDatagram(c.datagram);
        EXPECT_EQ(p.json, c.json) << c.datagram.constData();
        EXPECT_EQ(p.signature, c.signature) << c.datagram.constData();
        EXPECT_EQ(p.signedForm, c.signedForm) << c.datagram.constData();
    }
}

TEST(SyncDatagrams, SignedBeaconRoundTrip)
{
    SyncSequenceGuard guard;
    const QByteArray d = signedBeacon(QStringLiteral("peer-1"), runKey, 1);
    const SyncReceipt r = receiveSyncDatagram(d, QHostAddress(QStringLiteral("::ffff:198.18.0.2")),
                                              QStringLiteral("me"), runKey, guard, 0);
    ASSERT_EQ(r.kind, SyncReceipt::Beacon);
    EXPECT_EQ(r.senderAddress, QStringLiteral("198.18.0.2"));
    const SyncPeer p = readSyncBeacon(r.message);
    EXPECT_EQ(p.id, QStringLiteral("peer-1"));
    EXPECT_EQ(p.name, QStringLiteral("MASTER-A"));
    EXPECT_EQ(p.role, 1);
}

struct ReceiveCase {
    const char *what;
    QByteArray datagram;
    SyncReceipt::Kind kind;
    const char *problem; // nullptr: none
};

TEST(SyncDatagrams, ReceiveStepAdmitsOnlySignedNewMessagesOfOthers)
{
    const QByteArray foreignKey(32, 'F');
    const QByteArray good = signedBeacon(QStringLiteral("peer-1"), runKey, 5);
    QByteArray forged = good;
    forged.replace("MASTER-A", "MASTER-B");
    QByteArray upperHex =
        good.left(good.lastIndexOf('|') + 1) + good.mid(good.lastIndexOf('|') + 1).toUpper();
    const ReceiveCase cases[] = {
        {"too short", "{\"id\":1", SyncReceipt::Dropped, nullptr},
        {"not an object", "[1,2,3,4,5]", SyncReceipt::Dropped, nullptr},
        {"not json", "hello there|ab", SyncReceipt::Dropped, nullptr},
        {"no id", R"({"v":2,"name":"X"})", SyncReceipt::Dropped, nullptr},
        {"own id", signedBeacon(QStringLiteral("me"), runKey, 9), SyncReceipt::Dropped, nullptr},
        {"older version", R"({"v":1,"id":"old","name":"OLD-1"})", SyncReceipt::Problem,
         "OLD-1 (198.18.0.2) runs an older ZOMO - update every machine of the show to the same "
         "version"},
        {"older version without a name", R"({"v":1,"id":"old"})", SyncReceipt::Problem,
         "a machine (198.18.0.2) runs an older ZOMO - update every machine of the show to the "
         "same version"},
        {"older version with a kind", R"({"v":1,"id":"old","k":"cq"})", SyncReceipt::Dropped,
         nullptr},
        {"no code", R"({"v":2,"id":"new","name":"NODE-2","role":3,"nokey":1})",
         SyncReceipt::Problem,
         "NODE-2 (198.18.0.2) has no pairing code yet - type the code shown on the master"},
        {"a bar in an unsigned name", R"({"v":2,"id":"n","name":"A|B","nokey":1})",
         SyncReceipt::Dropped, nullptr},
        {"other version", R"({"v":3,"id":"future"})", SyncReceipt::Dropped, nullptr},
        {"unsigned", R"({"v":2,"id":"peer-9","name":"X","role":1})", SyncReceipt::Problem,
         "a ZOMO at 198.18.0.2 uses a different pairing code - type the code shown on the master"},
        {"other code", signedBeacon(QStringLiteral("peer-2"), foreignKey, 1), SyncReceipt::Problem,
         "a ZOMO at 198.18.0.2 uses a different pairing code - type the code shown on the master"},
        {"forged", forged, SyncReceipt::Problem,
         "a ZOMO at 198.18.0.2 uses a different pairing code - type the code shown on the master"},
        {"signature in upper case", upperHex, SyncReceipt::Beacon, nullptr},
        {"clock query",
         signSyncMessage(json(R"({"k":"cq","id":"peer-3","to":"me","t1":1})"), runKey, {"r", 1, 1}),
         SyncReceipt::Clock, nullptr},
        {"no counter", signSyncMessage(json(R"({"id":"peer-4"})"), runKey, {"", 1, 1}),
         SyncReceipt::Dropped, nullptr},
    };
    for (const ReceiveCase &c : cases) {
        SyncSequenceGuard guard;
        const SyncReceipt r =
            receiveSyncDatagram(c.datagram, lanSender, QStringLiteral("me"), runKey, guard, 0);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.problemText, c.problem ? QString::fromUtf8(c.problem) : QString()) << c.what;
        if (r.kind != SyncReceipt::Beacon && r.kind != SyncReceipt::Clock) {
            EXPECT_TRUE(r.message.isEmpty()) << c.what;
        }
    }
}

TEST(SyncDatagrams, WithoutACodeNothingSignedIsReadAndNothingIsSaid)
{
    SyncSequenceGuard guard;
    const SyncReceipt r =
        receiveSyncDatagram(signedBeacon(QStringLiteral("peer-1"), runKey, 1), lanSender,
                            QStringLiteral("me"), QByteArray(), guard, 0);
    EXPECT_EQ(r.kind, SyncReceipt::Dropped);
    EXPECT_TRUE(r.problemText.isEmpty());
}

TEST(SyncDatagrams, SizeLimits)
{
    // A signed beacon padded to an exact size with a long show name.
    const auto ofSize = [](int size) {
        QJsonObject m{{QStringLiteral("id"), QStringLiteral("peer-1")},
                      {QStringLiteral("show"), QString()}};
        const int base = signSyncMessage(m, runKey, {"a1", 1, 1}).size();
        m.insert(QStringLiteral("show"), QString(size - base, QLatin1Char('s')));
        return signSyncMessage(m, runKey, {"a1", 1, 1});
    };
    SyncSequenceGuard guard;
    ASSERT_EQ(ofSize(16464).size(), 16464);
    EXPECT_EQ(receiveSyncDatagram(ofSize(16464), lanSender, "me", runKey, guard, 0).kind,
              SyncReceipt::Beacon);
    SyncSequenceGuard guard2;
    EXPECT_EQ(receiveSyncDatagram(ofSize(16465), lanSender, "me", runKey, guard2, 0).kind,
              SyncReceipt::Dropped);
    EXPECT_EQ(receiveSyncDatagram("{\"v\":1}", lanSender, "me", runKey, guard2, 0).kind,
              SyncReceipt::Dropped);
}

TEST(SyncSequenceGuard, RepeatsAndOlderCountersAreRefused)
{
    SyncSequenceGuard g;
    EXPECT_TRUE(g.acceptSequence("a", "r1", 5, 1000, 0));
    EXPECT_FALSE(g.acceptSequence("a", "r1", 5, 1000, 10));
    EXPECT_FALSE(g.acceptSequence("a", "r1", 4, 1001, 20));
    EXPECT_TRUE(g.acceptSequence("a", "r1", 6, 900, 30));
    EXPECT_FALSE(g.acceptSequence("a", "", 7, 1, 30));
    EXPECT_FALSE(g.acceptSequence("a", "r1", qQNaN(), 1, 30));
    EXPECT_FALSE(g.acceptSequence("a", "r1", 8, qInf(), 30));
}

TEST(SyncSequenceGuard, ARestartIsTakenWhenItsClockRunsOnOrItsOldRunWentQuiet)
{
    SyncSequenceGuard g;
    ASSERT_TRUE(g.acceptSequence("a", "r1", 50, 5000, 1000));
    // New run, wall clock behind: refused until the old run was silent for more than 10 s.
    EXPECT_FALSE(g.acceptSequence("a", "r2", 1, 4000, 1000 + 10000));
    EXPECT_TRUE(g.acceptSequence("a", "r2", 1, 4000, 1000 + 10001));
    // The replaced run never comes back, whatever its counter or clock.
    EXPECT_FALSE(g.acceptSequence("a", "r1", 51, 999999, 100000));
    // New run with the clock moved on: taken at once.
    EXPECT_TRUE(g.acceptSequence("a", "r3", 1, 4001, 11002));
    EXPECT_FALSE(g.acceptSequence("a", "r2", 2, 999999, 11003));
}

TEST(SyncSequenceGuard, AFullTableStartsAgain)
{
    SyncSequenceGuard g;
    for (int i = 0; i < SyncSequenceGuard::maxSenders; ++i)
        ASSERT_TRUE(g.acceptSequence(QString::number(i), "r", 5, 1, 0));
    EXPECT_FALSE(g.acceptSequence("0", "r", 5, 1, 0));
    EXPECT_TRUE(g.acceptSequence("new", "r", 1, 1, 0));
    // The table was emptied for the newcomer: a known sender's old counter is new again.
    EXPECT_TRUE(g.acceptSequence("0", "r", 5, 1, 0));
}

TEST(SyncFilters, MachineStats)
{
    EXPECT_EQ(compact(sanitizeMachineStats(json(
                  R"({"cpu":999,"ram":-3,"t":-5,"fa":7,"fps":1e9,"o":"bad","ui":"yes","x":1})"))),
              compact(json(R"({"cpu":100,"ram":0,"fa":2,"fps":1000,"ui":0,"o":[]})")));
    EXPECT_EQ(compact(sanitizeMachineStats(json(
                  R"({"cpu":12.4,"ram":"40","gl":64.5,"vr":23,"t":71,"tw":149.6,"fa":0,"fps":50,)"
                  R"("ver":"<b>1.0.43-and-a-very-long-tail</b>","ui":1,)"
                  R"("o":[["OUT <LEFT>&",50.4],["OUT 4"],["X","1"],[7,2000],)"
                  R"(["a",1],["b",1],["c",1],["d",1],["e",1],["f",1],["g",1]]})"))),
              compact(json(R"({"cpu":12,"gl":65,"vr":23,"t":71,"tw":150,"fa":0,"fps":50,)"
                           R"("ver":"b1.0.43andaveryl","ui":1,)"
                           R"("o":[["OUT LEFT",50],["",1000],["a",1],["b",1],["c",1],)"
                           R"(["d",1],["e",1],["f",1]]})")));
}

TEST(SyncFilters, Matrix)
{
    EXPECT_EQ(
        compact(sanitizeMatrix(json(
            R"({"r":[["s1","in1"],["s2",3],["s3","black","x"]],"o":[["in1",1.5],["in2",0.12345],["in3","1"]]})"))),
        compact(json(R"({"r":[["s1","in1"]],"o":[["in1",1],["in2",0.123]]})")));
    EXPECT_TRUE(sanitizeMatrix(json(R"({"r":[],"o":[[1,1]]})")).isEmpty());
    QJsonArray many;
    for (int i = 0; i < 40; ++i)
        many.append(QJsonArray{QString(80, QLatin1Char('s')), QStringLiteral("in")});
    const QJsonObject m = sanitizeMatrix(QJsonObject{{QStringLiteral("r"), many}});
    EXPECT_EQ(m.value(QStringLiteral("r")).toArray().size(), 32);
    EXPECT_EQ(m.value(QStringLiteral("r")).toArray().at(0).toArray().at(0).toString().size(), 64);
}

TEST(SyncFilters, NodeOutputs)
{
    EXPECT_EQ(compact(sanitizeNodeOutputs(jsonArray(
                  R"([["NODE-X","OUT LEFT",0],["NODE-X","OUT RIGHT",1],["NODE-Y","",1],"junk",)"
                  R"(["NODE-Z","OUT",7],["NODE-Z","OUT","1"],["NODE-Z","OUT",1,1]])"))),
              compact(jsonArray(R"([["NODE-X","OUT LEFT",0],["NODE-X","OUT RIGHT",1],)"
                                R"(["NODE-Z","OUT",0]])")));
    QJsonArray fixture{QJsonArray{QString(200, 'Z'), QString(100, 'O'), 7},
                       QJsonArray{QStringLiteral("N"), 1, 1}, QStringLiteral("not an entry")};
    for (int i = 0; i < 40; ++i)
        fixture.append(QJsonArray{QStringLiteral("N"), QStringLiteral("OUT %1").arg(i), 1});
    const QJsonArray r = sanitizeNodeOutputs(fixture);
    ASSERT_EQ(r.size(), 32);
    EXPECT_EQ(r.at(0).toArray().at(0).toString().size(), 64);
    EXPECT_EQ(r.at(0).toArray().at(1).toString().size(), 64);
    EXPECT_EQ(r.at(0).toArray().at(2).toInt(), 0);
}

TEST(SyncFilters, UiCommands)
{
    QJsonArray fixture{QJsonArray{QString(200, 'Z'), 7, 5}, QJsonArray{QStringLiteral("N"), 1, -3},
                       QStringLiteral("not an entry"), QJsonArray{QString(), 1, 9},
                       QJsonArray{QStringLiteral("N"), QStringLiteral("1"), 9}};
    for (int i = 0; i < 20; ++i)
        fixture.append(QJsonArray{QStringLiteral("N%1").arg(i), 1, double(i + 10)});
    const QJsonArray r = sanitizeUiCommands(fixture);
    ASSERT_EQ(r.size(), 16);
    EXPECT_EQ(compact(r.at(0)), compact(QJsonArray{QString(64, 'Z'), 0, 5}));
    EXPECT_EQ(compact(r.at(1)), compact(jsonArray(R"(["N0",1,10])")));
    EXPECT_EQ(compact(r.at(15)), compact(jsonArray(R"(["N14",1,24])")));
}

TEST(SyncFilters, BeaconValuesAreBoundedOnArrival)
{
    const SyncPeer p = readSyncBeacon(json(
        R"({"id":"p","name":"N","role":7,"mst":[1,1,1,1,1,1],"spd":"1.5","snp":70000,"sage":-5,)"
        R"("st":-3,"disp":[1,2,3,4,5,6,7,8,9,10],"sys":[1],"mx":"x","show":"S"})"));
    EXPECT_EQ(p.role, 3);
    EXPECT_TRUE(p.masters.isEmpty());
    EXPECT_EQ(p.speed, -1);
    EXPECT_EQ(p.previewPort, 65535);
    EXPECT_EQ(p.stateAge, 0);
    EXPECT_EQ(p.positionStamp, 0);
    EXPECT_EQ(p.displays.size(), 8);
    EXPECT_TRUE(p.machineStats.isEmpty());
    EXPECT_TRUE(p.matrix.isEmpty());
    const SyncPeer q = readSyncBeacon(
        json(R"({"id":"p","role":-1,"mst":[2,-1,0.5,1,1,1,0,9],"spd":4.5,"sage":20000,"cue":-1})"));
    EXPECT_EQ(q.role, 0);
    EXPECT_TRUE(q.masters.isEmpty());
    EXPECT_EQ(q.speed, -1);
    EXPECT_EQ(q.stateAge, 10000);
    EXPECT_EQ(q.cue, -1);
    const SyncPeer s = readSyncBeacon(json(R"({"id":"p","mst":[2,-1,0.5,1,1,1,0],"spd":2.5})"));
    EXPECT_EQ(compact(s.masters), compact(jsonArray("[1,0,0.5,1,1,1,0]")));
    EXPECT_EQ(s.speed, 2.5);
}

} // namespace
