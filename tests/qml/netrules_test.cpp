#include "fakelogic.h"

#include "qml/netrules.h"
#include "qml/qmlcall.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace
{

QVariantMap rec(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap m;
    for (const auto &[k, v] : fields)
        m.insert(k, v);
    return m;
}

} // namespace

TEST(NetRules, ShowHashIsTheThirtyOneBitFnvOfTheName)
{
    EXPECT_EQ(NetRules::showHash(QStringLiteral("abc")), 440920331);
    EXPECT_EQ(NetRules::showHash(QString()), int(2166136261u & 0x7FFFFFFFu));
    // UTF-16 code units, not bytes: one unit for "é", two for a character beyond the first plane.
    EXPECT_NE(NetRules::showHash(QStringLiteral("é")), NetRules::showHash(QStringLiteral("e")));
    EXPECT_GE(NetRules::showHash(QString::fromUtf8("\xF0\x9F\x8E\xAC show")), 0);
}

// In the second after a GO the engine may still report the previous cue.
TEST(NetRules, PositionsJustAfterAGoAreTheGosOwn)
{
    struct Case {
        double pos, atMs, goPos, goAtMs, speed;
        double wantPos, wantAt;
    };
    const Case cases[] = {
        {12.0, 10300, 0, 10000, 1, 0, 10000},    // the previous cue, 300 ms after
        {0.29, 10300, 0, 10000, 1, 0.29, 10300}, // within reach
        {0.56, 10300, 0, 10000, 1, 0, 10000},    // beyond 0.3 s + 0.25 s of slack
        {-0.3, 10300, 0, 10000, 1, 0, 10000},    // before the GO's start
        {12.0, 11500, 0, 10000, 1, 12.0, 11500}, // 1.5 s after: unchanged
        {5.0, 9000, 2, 10000, 1, 2, 10000},      // stamped before the GO
        {12.0, 10300, 0, 0, 1, 12.0, 10300},     // nothing on air
        {0.24, 10300, 0, 10000, 0, 0.24, 10300}, // paused: the slack alone
    };
    for (const Case &c : cases) {
        const NetRules::Stamp s = NetRules::stampAfterGo(c.pos, c.atMs, c.goPos, c.goAtMs, c.speed);
        EXPECT_DOUBLE_EQ(s.pos, c.wantPos) << c.pos << " at " << c.atMs;
        EXPECT_DOUBLE_EQ(s.atMs, c.wantAt) << c.pos << " at " << c.atMs;
    }
}

TEST(NetRules, ReceiverStartTestsRoleThenCodeThenFolder)
{
    const QString role = QStringLiteral("Choose Backup or Node");
    const QString code = QStringLiteral("Enter the 8-character pairing code shown on the master");
    const QString folder = QStringLiteral("Choose a folder to receive the show");
    struct Case {
        QVariant role;
        bool pinOk;
        QVariant folder;
        QString want;
    };
    const Case cases[] = {
        {1, true, QStringLiteral("/rx"), role},
        {0, true, QStringLiteral("/rx"), role},
        {QStringLiteral("x"), true, QStringLiteral("/rx"), role},
        {2, false, QVariant(), code},
        {3, true, QVariant(), folder},
        {3, true, QString(), folder},
        {2, true, QStringLiteral("/rx"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetRules::nodeStartProblem(c.role, c.pinOk, c.folder), c.want)
            << c.role.toString().toStdString();
    EXPECT_TRUE(NetRules::startupAsReceiverFor(true, 3, QStringLiteral("/rx"), true));
    EXPECT_FALSE(NetRules::startupAsReceiverFor(true, 1, QStringLiteral("/rx"), true));
    EXPECT_FALSE(NetRules::startupAsReceiverFor(true, 2, QStringLiteral("/rx"), false));
    EXPECT_FALSE(NetRules::startupAsReceiverFor(false, 2, QStringLiteral("/rx"), true));
}

TEST(NetRules, HotKeyActsOnNodesOnly)
{
    struct Case {
        int role;
        bool onTop, shown;
        const char *want;
    };
    const Case cases[] = {
        {0, false, true, ""},     {1, true, true, ""},     {2, false, false, ""},
        {3, true, true, "under"}, {3, true, false, "top"}, {3, false, true, "top"},
        {3, false, false, "top"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetRules::uiHotkeyDecision(c.role, c.onTop, c.shown), QLatin1String(c.want))
            << c.role << c.onTop << c.shown;
    EXPECT_TRUE(NetRules::uiHotkeyWanted(true, 3));
    EXPECT_FALSE(NetRules::uiHotkeyWanted(false, 3));
    EXPECT_FALSE(NetRules::uiHotkeyWanted(true, 2));
}

// Only a change of the master's wish is applied: a display the node darkened by hand stays
// dark until the master wants something else for it.
TEST(NetRules, NodeOutputsFollowChangesOfTheMastersWish)
{
    const QString me = QStringLiteral("N1");
    const QVariantList displays{
        rec({{"name", "LEFT"}, {"nodeOwner", me}, {"open", false}}),
        rec({{"name", "RIGHT"}, {"nodeOwner", me}, {"open", true}}),
        rec({{"name", "WALL"}, {"nodeOwner", "N2"}, {"open", false}}),
        rec({{"name", "MAIN"}, {"nodeOwner", ""}, {"open", false}}),
    };
    const QVariantList list{QVariantList{me, "LEFT", 1}, QVariantList{me, "RIGHT", 1},
                            QVariantList{"N2", "WALL", 1}, QVariantList{me, "GONE", 1},
                            QVariantList{me, "BAD"}};
    // First wish: LEFT lights; RIGHT is already lit; the other node's display is not ours.
    auto dec = NetRules::nodeOutDecision(3, list, me, displays, {});
    ASSERT_TRUE(dec);
    EXPECT_EQ(QmlCall::json(dec->value("set")), QStringLiteral("[[0,true]]"));
    EXPECT_EQ(dec->value("want").toMap().keys(), QStringList({"GONE", "LEFT", "RIGHT"}));
    // The operator darkened LEFT; the same wish again changes nothing.
    QVariantList dark = displays;
    dark[0] = rec({{"name", "LEFT"}, {"nodeOwner", me}, {"open", false}});
    dec = NetRules::nodeOutDecision(3, list, me, dark, dec->value("want").toMap());
    EXPECT_EQ(QmlCall::json(dec->value("set")), QStringLiteral("[]"));
    // The master darkens RIGHT: that change applies.
    const QVariantList off{QVariantList{me, "LEFT", 1}, QVariantList{me, "RIGHT", 0}};
    dec = NetRules::nodeOutDecision(3, off, me, dark, dec->value("want").toMap());
    EXPECT_EQ(QmlCall::json(dec->value("set")), QStringLiteral("[[1,false]]"));
    // Not a node, no list or no name: nothing to decide.
    EXPECT_FALSE(NetRules::nodeOutDecision(2, list, me, displays, {}));
    EXPECT_FALSE(NetRules::nodeOutDecision(3, QVariant(), me, displays, {}));
    EXPECT_FALSE(NetRules::nodeOutDecision(3, list, QString(), displays, {}));

    EXPECT_EQ(NetRules::nodeOutsFor(displays),
              QVariantList({QVariantList{me, "LEFT", 0}, QVariantList{me, "RIGHT", 1},
                            QVariantList{"N2", "WALL", 0}}));
    const QVariantList lit{rec({{"name", "A"}, {"nodeOwner", "N2"}, {"open", true}}),
                           rec({{"name", "B"}, {"nodeOwner", ""}, {"open", true}}),
                           rec({{"name", "C"}, {"nodeOwner", me}, {"open", true}}),
                           rec({{"name", "D"}, {"nodeOwner", "N2"}, {"open", false}})};
    EXPECT_EQ(NetRules::nodeForeignOpen(lit, me), QVariantList({0, 1}));
}

TEST(NetRules, ReceivedDisplaysKeepTheLiveFieldsOfTheSameDisplay)
{
    const QVariantList received{rec({{"name", "A"}, {"w", 800}, {"open", false}}),
                                rec({{"name", "B"}, {"open", false}}),
                                rec({{"name", "NEW"}, {"open", false}})};
    const QVariantList live{rec({{"name", "A"}, {"open", true}, {"hz", 60}, {"test", QVariant()}}),
                            rec({{"name", "X"}, {"open", true}})};
    const QVariantList out = NetRules::dispRowsKeepLive(received, live);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out.at(0).toMap(), rec({{"name", "A"}, {"w", 800}, {"open", true}, {"hz", 60}}));
    EXPECT_EQ(out.at(1).toMap(), received.at(1).toMap()); // another display at that place
    EXPECT_EQ(out.at(2).toMap(), received.at(2).toMap());
}

TEST(NetRules, MastersPositionNowFromTheSharedClockOrTheBeaconAge)
{
    const double now = 100000;
    struct Case {
        const char *what;
        QVariantMap m;
        bool playing;
        double want;
    };
    const Case cases[] = {
        {"clock",
         rec({{"dpos", 10.0},
              {"st", 150000.0},
              {"clkOk", true},
              {"clkOff", 50500.0},
              {"spd", 1.0}}),
         true, 10.5},
        {"clock at half speed",
         rec({{"dpos", 10.0},
              {"st", 150000.0},
              {"clkOk", true},
              {"clkOff", 51000.0},
              {"spd", 0.5}}),
         true, 10.5},
        {"armed start ahead",
         rec({{"dpos", 0.0}, {"st", 150120.0}, {"clkOk", true}, {"clkOff", 50000.0}}), true, -0.12},
        {"age", rec({{"dpos", 10.0}, {"posAgeMs", 200}, {"ageMs", 900}}), true, 10.2},
        {"age capped", rec({{"dpos", 10.0}, {"ageMs", 5000}}), true, 11.0},
        {"negative age", rec({{"dpos", 10.0}, {"ageMs", -50}}), true, 10.0},
        {"clock not locked",
         rec({{"dpos", 10.0},
              {"st", 150000.0},
              {"clkOk", false},
              {"clkOff", 50500.0},
              {"ageMs", 100}}),
         true, 10.1},
        {"speed 5 is ignored", rec({{"dpos", 10.0}, {"ageMs", 100}, {"spd", 5.0}}), true, 10.1},
        {"speed 0 is taken", rec({{"dpos", 10.0}, {"ageMs", 100}, {"spd", 0.0}}), true, 10.0},
        {"paused", rec({{"dpos", 10.0}, {"ageMs", 900}}), false, 10.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(NetRules::masterPosNow(c.m, c.playing, now), c.want, 1e-9) << c.what;
    EXPECT_FALSE(NetRules::masterSpeed(rec({{"spd", 5.0}})));
    EXPECT_FALSE(NetRules::masterSpeed(rec({{"spd", "1"}})));
    EXPECT_EQ(NetRules::masterSpeed(rec({{"spd", 0}})), 0.0);
    EXPECT_FALSE(NetRules::masterHasClock(rec({{"clkOk", true}, {"st", 0}, {"clkOff", 1.0}})));
}

TEST(NetRules, MatrixStateNamesRoutesAndOpacities)
{
    QVariantList slices{rec({{"sid", "a"}, {"routedIid", "s3"}, {"routedSrc", "/x.mp4"}}),
                        rec({{"sid", "b"}, {"routedSrc", "black"}}),
                        rec({{"sid", ""}, {"routedIid", "s4"}}), rec({{"sid", "c"}})};
    const QVariantList sources{rec({{"iid", "s3"}, {"cop", 0.5}}), rec({{"iid", "s4"}})};
    EXPECT_EQ(QJsonDocument::fromJson(NetRules::mxState(slices, sources).toUtf8()).object(),
              QJsonDocument::fromJson(
                  R"({"r":[["a","s3"],["b","black"],["c",""]],"o":[["s3",0.5],["s4",1]]})")
                  .object());
    for (int i = 0; i < 40; ++i)
        slices << QVariant(rec({{"sid", QStringLiteral("x%1").arg(i)}}));
    const QJsonObject capped =
        QJsonDocument::fromJson(NetRules::mxState(slices, sources).toUtf8()).object();
    EXPECT_EQ(capped.value("r").toArray().size(), 32);
}

// The header chip's words for the receivers' answers.
TEST(NetRules, SyncStateTextsFollowTheAnswers)
{
    const QVariantList two{rec({{"addr", "10.0.0.2"}, {"role", 2}, {"flags", 0}}),
                           rec({{"addr", "10.0.0.3"}, {"role", 3}, {"flags", 0}})};
    const auto ok = [](int behind, int waiting) {
        return QVariant(rec({{"ok", true}, {"behind", behind}, {"waiting", waiting}, {"msg", ""}}));
    };
    const auto failed = [](const char *msg) {
        return QVariant(rec({{"ok", false}, {"behind", -1}, {"msg", msg}}));
    };
    struct Case {
        const char *want;
        QVariantList targets;
        QVariantMap status;
        bool queue = false;
        NetRules::Tone tone;
    };
    QVariantList missing = two;
    missing[1] = rec({{"addr", "10.0.0.3"}, {"role", 3}, {"flags", 16 | 4}});
    const Case cases[] = {
        {"NO RECEIVER", {}, {}, false, NetRules::Tone::Dim},
        {"45% SENDING", two, {}, true, NetRules::Tone::Sending},
        {"CHECKING…", two, {}, false, NetRules::Tone::Muted},
        {"1/2 IN SYNC", two, {{"10.0.0.2", ok(0, 0)}}, false, NetRules::Tone::Muted},
        {"IN SYNC",
         two,
         {{"10.0.0.2", ok(0, 0)}, {"10.0.0.3", ok(0, 0)}},
         false,
         NetRules::Tone::Green},
        {"2 FILES WAIT FOR AIR",
         two,
         {{"10.0.0.2", ok(2, 2)}, {"10.0.0.3", ok(0, 0)}},
         false,
         NetRules::Tone::Amber},
        {"2 FILES BEHIND",
         two,
         {{"10.0.0.2", ok(2, 1)}, {"10.0.0.3", ok(0, 0)}},
         false,
         NetRules::Tone::Amber},
        {"1 FILE WAITS FOR AIR", two, {{"10.0.0.2", ok(1, 1)}}, false, NetRules::Tone::Amber},
        {"BACKUP MISSING MEDIA",
         missing,
         {{"10.0.0.2", ok(0, 0)}, {"10.0.0.3", ok(0, 0)}},
         false,
         NetRules::Tone::Error},
        {"1 FILE BEHIND",
         missing,
         {{"10.0.0.2", ok(0, 0)}, {"10.0.0.3", ok(1, 0)}},
         false,
         NetRules::Tone::Amber},
        {"CODE NOT PAIRED",
         two,
         {{"10.0.0.2", failed("PAIRING: the code does not match")}},
         false,
         NetRules::Tone::Amber},
        {"OLDER ZOMO ON BACKUP",
         two,
         {{"10.0.0.2", failed("PAIRING: that machine runs an older ZOMO")}},
         false,
         NetRules::Tone::Amber},
        {"BACKUP DISK FULL",
         two,
         {{"10.0.0.2", failed("no space: 2 GB free")}},
         false,
         NetRules::Tone::Amber},
        {"CANNOT CHECK", two, {{"10.0.0.2", failed("")}}, false, NetRules::Tone::Amber},
        {"1/2 IN SYNC",
         two,
         {{"10.0.0.2", failed("x")}, {"10.0.0.3", ok(0, 0)}},
         false,
         NetRules::Tone::Amber},
    };
    for (const Case &c : cases) {
        const QVariantMap agg = NetRules::syncAgg(c.targets, c.status);
        EXPECT_EQ(NetRules::syncStateText(c.queue, 0.449, agg), QString::fromUtf8(c.want))
            << c.want;
        EXPECT_EQ(NetRules::syncStateTone(c.queue, agg), c.tone) << c.want;
    }
    EXPECT_EQ(NetRules::syncAgg(two, {{"10.0.0.2", failed("")}}).value("why"), "no answer");
}

TEST(NetRules, SyncSizesAgesAndVolumes)
{
    const struct {
        QVariant mb;
        const char *want;
    } sizes[] = {{1536, "1.5 GB"},      {9.96, "10.0 MB"}, {10.4, "10 MB"},
                 {1024, "1.0 GB"},      {0.04, "0.0 MB"},  {QStringLiteral("lots"), "0.0 MB"},
                 {QVariant(), "0.0 MB"}};
    for (const auto &c : sizes)
        EXPECT_EQ(NetRules::syncSizeText(c.mb), QLatin1String(c.want)) << c.want;

    EXPECT_EQ(NetRules::syncAgoText(0, 5000), QString());
    EXPECT_EQ(NetRules::syncAgoText(1000, 60400), QStringLiteral("59 s ago"));
    EXPECT_EQ(NetRules::syncAgoText(1000, 60600), QStringLiteral("1 min ago"));
    EXPECT_EQ(NetRules::syncAgoText(1000, 500), QStringLiteral("0 s ago"));

    const QVariantList records{
        rec({{"ok", true}, {"behind", 3}, {"mb", 12.0}, {"total", 40}, {"mbShow", 2048.0}}),
        rec({{"ok", true}, {"behind", 0}, {"mb", 0.0}, {"total", 41}, {"mbShow", 1000.0}}),
        rec({{"ok", false}, {"behind", -1}, {"mb", 99.0}, {"total", 90}})};
    EXPECT_EQ(NetRules::syncVolumeLines(records),
              QStringLiteral("To send: 3 files  ·  12 MB\nShow: 41 files  ·  2.0 GB"));
    EXPECT_EQ(NetRules::syncVolumeLines({records.at(1)}),
              QStringLiteral(
                  "To send: nothing - the receivers have every file\nShow: 41 files  ·  1000 MB"));
    EXPECT_EQ(NetRules::syncVolumeLines({records.at(2)}), QString());

    const QVariantMap agg{{"targets", 2},
                          {"ready", 1},
                          {"behind", 3},
                          {"fail", 0},
                          {"behindWhat", "clip.mp4 changed"},
                          {"why", ""}};
    EXPECT_EQ(NetRules::syncReport(records.mid(0, 2), agg, true, QStringLiteral("5 s ago")),
              QStringLiteral("To send: 3 files  ·  12 MB\nShow: 41 files  ·  2.0 GB\n\n"
                             "● unsaved changes  ·  Synced 5 s ago  ·  1/2 ready  ·  3 files "
                             "behind  ·  behind: clip.mp4 changed"));
    EXPECT_EQ(NetRules::syncReport({}, {{"targets", 0}}, false, QString()),
              QStringLiteral("Main saved  ·  no receiver on the network"));
}

TEST(NetRules, TargetWordsAndTheMaskedCode)
{
    const auto p = [](const char *name, int role) {
        return QVariant(rec({{"name", name}, {"role", role}}));
    };
    EXPECT_EQ(NetRules::syncTargetWord({p("B1", 2)}), QStringLiteral("BACKUP B1"));
    EXPECT_EQ(NetRules::syncTargetWord({p("N1", 3)}), QStringLiteral("NODE N1"));
    EXPECT_EQ(NetRules::syncTargetWord({p("B1", 2), p("N1", 3), p("N2", 3)}),
              QStringLiteral("BACKUP + 2 NODES"));
    EXPECT_EQ(NetRules::syncTargetWord({p("N1", 3), p("N2", 3)}), QStringLiteral("2 NODES"));
    EXPECT_EQ(NetRules::syncTargetWord({p("B1", 2), p("B2", 2)}), QStringLiteral("2 BACKUPS"));
    EXPECT_EQ(NetRules::syncTargetWord({}), QStringLiteral("BACKUP"));
    EXPECT_EQ(NetRules::pinMasked(QStringLiteral("AB3D-7KQ2"), false), QStringLiteral("••••-••••"));
    EXPECT_EQ(NetRules::pinMasked(QStringLiteral("AB3D-7KQ2"), true), QStringLiteral("AB3D-7KQ2"));
}
