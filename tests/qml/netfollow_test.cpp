#include "netfakes.h"

#include "qml/netrules.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using netfakes::callsOf;
using netfakes::display;
using netfakes::NetRig;
using netfakes::peer;

namespace
{

constexpr double clockOffMs = 12345.6;

// A backup following master "M" of the same show; GO puts the cue on air here.
struct FollowRig : NetRig {
    QVariantMap master;
    QList<QVariantList> gos; // [cue, start, going, armAt]

    FollowRig()
    {
        role(2);
        master = peer("M", 1);
        master.insert("showMatch", true);
        master.insert("flags", 4);
        master.insert("cue", 2);
        master.insert("dpos", 0.0);
        master.insert("ageMs", 0);
        onair.answer = [this](const QString &fn, const QVariantList &args) {
            if (fn == QLatin1String("goCueLive")) {
                gos << QVariantList{args.value(0), args.value(1), net.property("netFollowGoing"),
                                    net.property("netFollowArmAt")};
                onair.setProperty("progLayerCue", args.value(0));
            }
            return QVariant();
        };
        fmt.answer = [](const QString &, const QVariantList &args) {
            return QVariant(
                QStringLiteral("1-%1").arg(args.value(0).toInt() + 1, 2, 10, QLatin1Char('0')));
        };
        take();
    }
    // The master's record with the shared clock, its deck at pos now.
    void withClock(double pos)
    {
        master.insert("clkOk", true);
        master.insert("clkOff", clockOffMs);
        master.insert("clkRtt", 0.8);
        master.insert("dpos", pos);
        master.insert("st", steadyMs + clockOffMs);
    }
    void publish() { sync.setProperty("peersJson", netfakes::peers({master})); }
    void tick()
    {
        publish();
        net.netBackupFollow();
    }
};

} // namespace

TEST(NetLogicFollow, AMirroredGoStartsAtTheMastersArmedInstantOrWhereTheMasterIs)
{
    FollowRig r;
    // The master armed its start 120 ms ahead: the follower arms the same instant here.
    r.withClock(-0.12);
    r.tick();
    ASSERT_EQ(r.gos.size(), 1);
    EXPECT_EQ(r.gos[0].at(0).toInt(), 2);
    EXPECT_EQ(r.gos[0].at(1).toDouble(), 0.0);
    EXPECT_TRUE(r.gos[0].at(2).toBool());
    EXPECT_NEAR(r.gos[0].at(3).toDouble(), r.steadyMs + 120, 1e-6);
    EXPECT_FALSE(r.net.property("netFollowGoing").toBool());
    EXPECT_EQ(r.net.property("netFollowArmAt").toDouble(), 0.0);

    // A follower that joins 20 s into the master's cue starts there, at once.
    FollowRig late;
    late.master.insert("dpos", 20.0);
    late.master.insert("ageMs", 40);
    late.tick();
    ASSERT_EQ(late.gos.size(), 1);
    EXPECT_NEAR(late.gos[0].at(1).toDouble(), 20.04, 1e-9);
    EXPECT_EQ(late.gos[0].at(3).toDouble(), 0.0);
}

TEST(NetLogicFollow, TheOperatorsOwnGoStandsForOneSecond)
{
    FollowRig r;
    r.onair.setProperty("progLayerCue", 1);
    r.publish();
    r.net.airGenChanged();
    r.advance(990);
    EXPECT_TRUE(r.gos.isEmpty());
    r.advance(130);
    ASSERT_EQ(r.gos.size(), 1);
    EXPECT_EQ(r.gos[0].at(0).toInt(), 2);
}

TEST(NetLogicFollow, CuesAreFoundByTheirIdAndAMissingOneWaits)
{
    QmlLogCapture log;
    FollowRig r;
    r.master.insert("acid", "c-9");
    r.cuelist.answers.insert("cueById", -1);
    r.tick();
    EXPECT_TRUE(r.gos.isEmpty());
    EXPECT_EQ(r.net.property("netFollowWhy").toString(),
              "ON - master M plays a cue this machine does not have yet - SAVE ALL on the master "
              "sends it");
    r.cuelist.answers.insert("cueById", 4);
    r.tick();
    ASSERT_EQ(r.gos.size(), 1);
    EXPECT_EQ(r.gos[0].at(0).toInt(), 4);
    // Each follow state is logged once.
    EXPECT_EQ(log.matching("[netsync] backup follow: ").size(), 3);

    FollowRig other;
    other.master.insert("showMatch", false);
    other.master.insert("show", "Tour");
    other.tick();
    EXPECT_EQ(other.net.property("netFollowWhy").toString(),
              "OFF - master M has show \"Tour\", this machine has \"Gala\" - open the same show");
    EXPECT_TRUE(other.gos.isEmpty());
}

TEST(NetLogicFollow, WithTheSharedClockOnlyLargeErrorsSeek)
{
    struct Case {
        double ph;
        bool seek;
    };
    for (const Case &c : {Case{9.8, false}, Case{9.6, true}}) {
        QmlLogCapture log;
        FollowRig r;
        r.onair.setProperty("progLayerCue", 2);
        r.onair.setProperty("deck0Play", true);
        r.compositor.answers.insert("deckPos", c.ph);
        r.withClock(10.0);
        r.tick();
        const QStringList calls = r.take();
        EXPECT_EQ(callsOf(calls, "CompositorEngine.setDeckFollow"),
                  QStringList({QStringLiteral("CompositorEngine.setDeckFollow(progA,true,10,%1)")
                                   .arg(r.steadyMs)}))
            << c.ph;
        EXPECT_EQ(callsOf(calls, "onair.bumpDeckEpoch").size(), c.seek ? 1 : 0) << c.ph;
        if (c.seek) {
            EXPECT_NEAR(r.onair.property("deck0Ph").toDouble(), 10.0, 1e-9);
        }
        EXPECT_EQ(r.net.property("netClockKey").toString(), "progA");
        EXPECT_EQ(log.matching("[netsync] backup follows the master's clock"),
                  QStringList({QStringLiteral("[netsync] backup follows the master's clock on cue "
                                              "1-03 (clock offset 12345.6 ms, round trip 0.8 ms, "
                                              "was %1 frame(s) off)")
                                   .arg(c.seek ? "10.0" : "5.0")}));
        // A master without the clock: this deck's compositor follow is switched off.
        r.master.remove("clkOk");
        r.tick();
        EXPECT_EQ(callsOf(r.take(), "CompositorEngine.setDeckFollow"),
                  QStringList({"CompositorEngine.setDeckFollow(progA,false,0,0)"}));
        EXPECT_EQ(r.net.property("netClockKey").toString(), QString());
    }
}

// Without the clock the follower trims by 1.5 frames or more, every 2 s at most, and not within
// a second of a change of air.
TEST(NetLogicFollow, WithoutAClockSmallErrorsAreTrimmedNowAndThen)
{
    struct Case {
        const char *what;
        double err;
        bool ownGoFirst;
        int trims;
    };
    const Case cases[] = {
        {"2.5 frames", 0.1, false, 3},
        {"2.5 frames after an own GO", 0.1, true, 2},
        {"1 frame", 0.04, false, 0},
        {"beyond 0.3 s: seek on every tick", 0.5, false, 41},
    };
    for (const Case &c : cases) {
        FollowRig r;
        r.win.setProperty("engineThread", false);
        r.onair.setProperty("progLayerCue", 2);
        r.onair.setProperty("deck0Play", true);
        r.master.insert("dpos", 10.0);
        r.publish();
        int trims = 0;
        const double behind = 10.0 - c.err;
        r.onair.setProperty("deck0Ph", behind);
        r.onair.answer = [&](const QString &fn, const QVariantList &) {
            if (fn == QLatin1String("bumpDeckEpoch")) {
                ++trims;
                r.onair.setProperty("deck0Ph", behind);
            }
            return QVariant();
        };
        if (c.ownGoFirst)
            r.net.airGenChanged();
        r.advance(5000);
        EXPECT_EQ(trims, c.trims) << c.what;
    }
}

TEST(NetLogicFollow, AMasterWithNothingOnAirStopsTheAirHereUnlessItPlaysOnWithoutACue)
{
    FollowRig r;
    r.onair.setProperty("progLayerCue", 1);
    r.master.insert("cue", -1);
    r.master.insert("flags", 32 | 4);
    r.tick();
    EXPECT_EQ(callsOf(r.take(), "showctl.stopAllShow"), QStringList());
    EXPECT_EQ(r.net.property("netFollowWhy").toString(),
              "ON - master M plays on with no cue (the cue on air was deleted there) - this "
              "machine keeps its air too");

    r.master.insert("flags", 0);
    r.net.airGenChanged();
    r.tick();
    EXPECT_EQ(callsOf(r.take(), "showctl.stopAllShow"), QStringList());
    bool going = false;
    r.showctl.answer = [&](const QString &fn, const QVariantList &) {
        if (fn == QLatin1String("stopAllShow"))
            going = r.net.property("netFollowGoing").toBool();
        return QVariant();
    };
    r.advance(1000);
    r.tick();
    EXPECT_FALSE(callsOf(r.take(), "showctl.stopAllShow").isEmpty());
    EXPECT_TRUE(going);
    EXPECT_FALSE(r.net.property("netFollowGoing").toBool());
}

TEST(NetLogicFollow, UnderTimecodeChaseMastersAndBlackoutFollowButNotTheTransport)
{
    FollowRig r;
    r.tcs.setProperty("chase", true);
    r.master.insert("flags", 1 | 4);
    r.master.insert("mst", QVariantList{0.6, 0.8, 0.1, 0.9, 0.0, 1.0, false});
    r.master.insert("spd", 2.0);
    r.tick();
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "showctl.toggleBlackout").size(), 1);
    EXPECT_EQ(callsOf(calls, "showctl.setMasterLimits"),
              QStringList({"showctl.setMasterLimits(video,0.1,0.9)",
                           "showctl.setMasterLimits(audio,0,1)"}));
    EXPECT_TRUE(r.gos.isEmpty());
    EXPECT_EQ(r.showctl.property("showSpeed").toDouble(), 1.0);
}

TEST(NetLogicFollow, MastersTravelAsTheOperatorsLevels)
{
    FollowRig r;
    r.showctl.setProperty("vidLimHi", 0.9);
    r.showctl.setProperty("audLimHi", 0.5);
    r.win.answer = [&r](const QString &fn, const QVariantList &) {
        if (fn == QLatin1String("toggleAudioMute"))
            r.win.setProperty("audioMuted", !r.win.property("audioMuted").toBool());
        return QVariant();
    };
    r.net.netApplyMasters(QVariantList{0.6, 0.8, 0.1, 0.9, 0.0, 0.5, true});
    QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "showctl.setVideoMaster"),
              QStringList({"showctl.setVideoMaster(0.6)"}));
    EXPECT_EQ(callsOf(calls, "win.toggleAudioMute").size(), 1);
    // Muted here: the level comes back when unmuted, clamped to the limits.
    EXPECT_EQ(callsOf(calls, "showctl.setAudioMaster"), QStringList());
    EXPECT_DOUBLE_EQ(r.win.property("audioPreMute").toDouble(), 0.5);

    r.showctl.setProperty("blackout", true);
    r.net.netApplyMasters(QVariantList{0.95, 0.8, 0.1, 0.9, 0.0, 1.0, 1});
    calls = r.take();
    EXPECT_EQ(callsOf(calls, "showctl.setVideoMaster"), QStringList());
    EXPECT_DOUBLE_EQ(r.showctl.property("preBlackoutMaster").toDouble(), 0.9);
    r.net.netApplyMasters(QVariantList{0.5, 0.5});
    EXPECT_EQ(r.take(), QStringList());
}

TEST(NetLogicFollow, MatrixRoutesAndOpacitiesFollowWhatThisMachineHas)
{
    QmlLogCapture log;
    FollowRig r;
    r.matrix.with("matrixArmed", QStringLiteral("__none__"));
    r.matrix.answer = [](const QString &fn, const QVariantList &args) {
        if (fn == QLatin1String("mxSrcIdx"))
            return QVariant(args.value(0).toString() == QLatin1String("s1") ? 0 : -1);
        return QVariant();
    };
    r.mxSrcs.append({{"iid", "s1"}, {"cop", 1.0}});
    r.slices.append({{"sid", "A"}});
    r.slices.append({{"sid", "B"}});
    r.slices.append({{"sid", "C"}, {"routedSrc", "black"}});
    const QVariantMap mx{{"o", QVariantList{QVariantList{"s1", 0.5}, QVariantList{"s9", 1}, "bad"}},
                         {"r", QVariantList{QVariantList{"A", "s1"}, QVariantList{"B", "s7"},
                                            QVariantList{"C", "black"}, QVariantList{"Z", ""}}}};
    r.net.netApplyMatrix(mx);
    r.net.netApplyMatrix(mx);
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "matrix.setMxClip"),
              QStringList({"matrix.setMxClip(0,cop,0.5)", "matrix.setMxClip(0,cop,0.5)"}));
    EXPECT_EQ(callsOf(calls, "matrix.matrixRoute"),
              QStringList({"matrix.matrixRoute(0,s1)", "matrix.matrixRoute(0,s1)"}));
    EXPECT_EQ(r.matrix.property("matrixArmed").toString(), "__none__");
    EXPECT_EQ(log.matching("[netsync] master routes MATRIX source"),
              QStringList({"[netsync] master routes MATRIX source s7 that this machine does not "
                           "have - SAVE ALL on the master sends it"}));
}

// ---- publishing

TEST(NetLogicPublish, TheBeaconCarriesTheOperatorsLevelsCueAndFlags)
{
    NetRig r;
    r.role(1);
    r.showctl.setProperty("blackout", true);
    r.showctl.setProperty("preBlackoutMaster", 0.7);
    r.showctl.setProperty("videoMaster", 0.0);
    r.win.setProperty("audioMuted", true);
    r.win.setProperty("audioPreMute", 0.4);
    r.cueRows.append({{"name", "A"}, {"cid", "c1"}});
    r.cueRows.append({{"name", "B"}, {"cid", "c2"}});
    r.onair.setProperty("progLayerCue", 1);
    r.onair.answers.insert("airDeckPlaying", true);
    r.compositor.answers.insert("deckPosStamped", QVariantList{3.5, 123456.0});
    r.displays.append(display("MAIN", "", true));
    r.displays.append(display("LED", "N1", true));
    r.take();
    r.net.netPublishState();
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "NetSync.setMasters"),
              QStringList({"NetSync.setMasters(0.7,0.4,0,1,0,1,true)"}));
    EXPECT_EQ(callsOf(calls, "NetSync.setNodeOutputs"),
              QStringList({"NetSync.setNodeOutputs([[\"N1\",\"LED\",1]])"}));
    EXPECT_EQ(callsOf(calls, "NetSync.setShowIds"), QStringList({"NetSync.setShowIds(p-1,c2)"}));
    EXPECT_EQ(callsOf(calls, "NetSync.publishState"),
              QStringList({QStringLiteral("NetSync.publishState(Gala,%1,25,0,3.5,1,5,123456)")
                               .arg(NetRules::showHash("Gala"))}));

    // Nothing on air but the air deck still holds layers: flag 32.
    r.onair.setProperty("progLayerCue", -1);
    r.onair.setProperty("deck0L", QVariantList{QVariantMap{{"src", "a.mp4"}}});
    r.onair.answers.insert("airDeckPlaying", false);
    r.showctl.setProperty("blackout", false);
    EXPECT_EQ(r.net.netAirFlags(), 32);
    r.cue.setProperty("airMuted", true);
    EXPECT_EQ(r.net.netAirFlags(), 0);
    r.net.setProperty("netEnabled", false);
    r.take();
    r.net.netPublishState();
    EXPECT_EQ(r.take(), QStringList({}));
}

TEST(NetLogicPublish, AGoIsStampedAndAMastersGoWaitsForFollowersOnly)
{
    NetRig r;
    r.role(1);
    EXPECT_FALSE(r.net.netSyncStartWanted());
    r.sync.setProperty("peersJson", netfakes::peers({peer("B1", 2)}));
    EXPECT_TRUE(r.net.netSyncStartWanted());
    r.win.setProperty("engineThread", false);
    EXPECT_FALSE(r.net.netSyncStartWanted());

    r.net.setProperty("netGoArmAt", 5000.0);
    r.onair.setProperty("progLayerCue", 3);
    r.onair.setProperty("deck0Ph", 2.5);
    r.net.airCueChanged();
    EXPECT_EQ(r.net.property("netGoAtMs").toDouble(), 5000.0);
    EXPECT_EQ(r.net.property("netGoPos").toDouble(), 0.0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(r.net.property("netGoPos").toDouble(), 2.5);
    r.onair.setProperty("progLayerCue", -1);
    r.net.airCueChanged();
    EXPECT_EQ(r.net.property("netGoAtMs").toDouble(), 0.0);
}
