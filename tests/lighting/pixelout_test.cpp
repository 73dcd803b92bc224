#include "lighting/artnetpackets.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatchjson.h"
#include "lighting/sacnpackets.h"
#include "fakedatagramsocket.h"
#include "lightingtesthelpers.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

// Delay timers the test fires by hand.
struct FakeLater {
    struct Call {
        int ms;
        std::function<void()> run;
    };
    QList<Call> pending;
    PixelOut::Scheduler scheduler()
    {
        return [this](int ms, std::function<void()> run) { pending.append({ms, std::move(run)}); };
    }
    void fireAll()
    {
        const QList<Call> calls = std::exchange(pending, {});
        for (const Call &c : calls)
            c.run();
    }
};

class PixelOutTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureLightingTestApp(); }

    std::shared_ptr<FakeNetwork> net = std::make_shared<FakeNetwork>();
    FakeLater later;
    std::unique_ptr<PixelOut> make()
    {
        return std::make_unique<PixelOut>(fakeSockets(net), PixelOut::Clock{}, later.scheduler());
    }
};

DmxUniverseFrame frameOf(int universe, int first)
{
    QByteArray block(512, '\0');
    block[0] = char(first);
    return {{universe, block}};
}

// The ArtDmx datagrams written so far: universe and first channel.
QList<QPair<int, int>> artDmx(const FakeNetwork &net)
{
    QList<QPair<int, int>> out;
    for (const SentDatagram &d : net.sent) {
        const ArtNetDatagram a = decodeArtNet(d.bytes);
        if (a.kind == ArtNetDatagram::Dmx)
            out.append({a.universe, uchar(a.data.at(0))});
    }
    return out;
}

void deliverQueued()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(PixelOutTest, OutputDelayIsClampedAndLogged)
{
    auto out = make();
    QSignalSpy changed(out.get(), &PixelOut::stateChanged);
    struct Row {
        int asked;
        int stored;
        int notices;
    } rows[] = {{2000, 1000, 1}, {1000, 1000, 0}, {-5, 0, 1}, {150, 150, 1}};
    for (const Row &row : rows) {
        changed.clear();
        out->setOutputDelayMs(row.asked);
        EXPECT_EQ(out->outputDelayMs(), row.stored) << row.asked;
        EXPECT_EQ(changed.size(), row.notices) << row.asked;
    }
}

TEST_F(PixelOutTest, FramesGoOutAtOnceWithoutDelay)
{
    auto out = make();
    out->setTarget(QStringLiteral("127.0.0.1"));
    out->setSync(true);
    out->setSending(true);
    out->queueFrame(frameOf(3, 77));
    EXPECT_TRUE(artDmx(*net).isEmpty()) << "sent on the worker's call instead of the GUI thread";
    deliverQueued();
    EXPECT_EQ(artDmx(*net), (QList<QPair<int, int>>{{3, 77}}));
    ASSERT_FALSE(net->sent.isEmpty());
    EXPECT_EQ(net->sent.last().bytes, buildArtSync()) << "each frame is followed by its sync";
    EXPECT_EQ(out->syncsSent(), 1);
}

TEST_F(PixelOutTest, DelayedFrameWaitsForItsTimerAndAStopMakesItStale)
{
    auto out = make();
    out->setOutputDelayMs(150);
    out->setSending(true);
    out->queueFrame(frameOf(0, 200));
    deliverQueued();
    ASSERT_EQ(later.pending.size(), 1);
    EXPECT_EQ(later.pending.first().ms, 150);
    EXPECT_EQ(out->framesDelayed(), 1);
    EXPECT_TRUE(artDmx(*net).isEmpty());
    later.fireAll();
    EXPECT_EQ(artDmx(*net), (QList<QPair<int, int>>{{0, 200}}));
    EXPECT_EQ(out->framesDelayed(), 0);

    // Off and on again while a frame waits: the blackout stays the last thing on the wire.
    out->queueFrame(frameOf(0, 201));
    deliverQueued();
    out->setSending(false);
    out->setSending(true);
    net->sent.clear();
    later.fireAll();
    EXPECT_TRUE(artDmx(*net).isEmpty());
    EXPECT_EQ(out->framesDelayed(), 0);
}

TEST_F(PixelOutTest, HandOverAndDelayQueuesAreBounded)
{
    auto out = make();
    for (int k = 0; k < 5; ++k)
        out->queueFrame(frameOf(0, k));
    EXPECT_EQ(out->framesInFlight(), 3);
    EXPECT_EQ(out->framesDropped(), 2);
    deliverQueued();
    EXPECT_EQ(out->framesInFlight(), 0);

    out->setOutputDelayMs(10);
    for (int k = 0; k < PixelOut::kMaxDelayed + 2; ++k) {
        out->queueFrame(frameOf(0, k));
        deliverQueued();
    }
    EXPECT_EQ(out->framesDelayed(), PixelOut::kMaxDelayed);
    EXPECT_EQ(out->framesDropped(), 4);
    // Switching sending resets the count.
    out->setSending(true);
    EXPECT_EQ(out->framesDropped(), 0);
}

TEST_F(PixelOutTest, ProtocolChoiceAndRoutes)
{
    auto out = make();
    struct Row {
        const char *text;
        const char *protocol;
        const char *route0;
    } rows[] = {
        {"SACN", "sacn", "sACN u1 -> 239.255.0.1"},
        {"dmx", "artnet", "Art-Net u0 -> 255.255.255.255"},
        {"sacn", "sacn", "sACN u1 -> 239.255.0.1"},
        {"artnet", "artnet", "Art-Net u0 -> 255.255.255.255"},
    };
    for (const Row &row : rows) {
        out->setProtocol(QLatin1String(row.text));
        EXPECT_EQ(out->protocol(), QLatin1String(row.protocol)) << row.text;
        EXPECT_EQ(out->routeFor(0), QLatin1String(row.route0)) << row.text;
    }
    out->setProtocol(QStringLiteral("sacn"));
    EXPECT_EQ(out->routeFor(63), QStringLiteral("sACN u64 -> 239.255.0.64"));
}

TEST_F(PixelOutTest, SwitchingProtocolWhileSendingBlacksOutTheOldAndDropsOlderFrames)
{
    auto out = make();
    out->setSending(true);
    out->queueFrame(frameOf(0, 9));
    deliverQueued();
    out->queueFrame(frameOf(0, 10));   // rendered before the switch
    net->sent.clear();
    out->setProtocol(QStringLiteral("sacn"));
    EXPECT_TRUE(out->sending());
    EXPECT_TRUE(out->sacn()->active());
    EXPECT_FALSE(out->artNet()->active());
    EXPECT_EQ(artDmx(*net), (QList<QPair<int, int>>{{0, 0}})) << "the Art-Net blackout";
    deliverQueued();
    for (const SentDatagram &d : net->sent)
        EXPECT_FALSE(decodeSacnData(d.bytes).ok && decodeSacnData(d.bytes).data.startsWith(char(10)))
            << "a frame of the old protocol went out as sACN";

    net->sent.clear();
    out->queueFrame(frameOf(4, 55));
    deliverQueued();
    bool seen = false;
    for (const SentDatagram &d : net->sent) {
        const SacnDataPacket p = decodeSacnData(d.bytes);
        if (p.ok && p.universe == 5 && uchar(p.data.at(0)) == 55)
            seen = true;
    }
    EXPECT_TRUE(seen) << "patch universe 4 leaves as sACN universe 5";
}

TEST_F(PixelOutTest, SacnStatusAndSyncGroup)
{
    auto out = make();
    out->setProtocol(QStringLiteral("sacn"));
    EXPECT_EQ(out->status(), QStringLiteral("off"));
    EXPECT_EQ(out->sacnSyncGroup(), QString());
    out->setSacnSyncUniverse(7962);
    EXPECT_EQ(out->sacnSyncGroup(), QStringLiteral("239.255.31.26"));
    out->setSacnSyncUniverse(70000);
    EXPECT_EQ(out->sacnSyncUniverse(), 63999);
    out->setSacnSyncUniverse(-3);
    EXPECT_EQ(out->sacnSyncUniverse(), 0);
    out->setSacnPriority(150);
    out->setSending(true);
    EXPECT_TRUE(out->status().startsWith(QStringLiteral("sending -> sACN multicast · priority 150 · ")))
        << qPrintable(out->status());
    out->setSacnSyncUniverse(9);
    EXPECT_TRUE(out->status().endsWith(QStringLiteral(" pkt · sync u9"))) << qPrintable(out->status());
    EXPECT_EQ(out->sacnUniverseMax(), 63999);
}

TEST_F(PixelOutTest, BadPatchTextKeepsThePatchAndItsRoutes)
{
    auto out = make();
    PixelPatch patch;
    PixelProfile dot;
    dot.id = QStringLiteral("dot");
    patch.profiles = {dot};
    for (int k = 0; k < 3; ++k) {
        PixelFixture f;
        f.fixtureId = k + 1;
        f.profileId = QStringLiteral("dot");
        f.startChannel = 1 + 3 * k;
        f.x = k;
        patch.fixtures.append(f);
    }
    PixelNode a;
    a.addr = QStringLiteral("10.0.0.5");
    a.uniFirst = 0;
    a.uniCount = 2;
    PixelNode b;
    b.addr = QStringLiteral("10.0.0.6");
    b.uniFirst = 2;
    b.uniCount = 1;
    PixelNode off;
    off.addr = QStringLiteral("10.0.0.7");
    off.uniFirst = 5;
    off.enabled = false;
    patch.nodes = {a, b, off};
    out->setPatchJson(patchJsonText(patch));
    ASSERT_EQ(out->fixtureCount(), 3);
    const QMap<int, QString> routes{{0, QStringLiteral("10.0.0.5")},
                                    {1, QStringLiteral("10.0.0.5")},
                                    {2, QStringLiteral("10.0.0.6")}};
    EXPECT_EQ(out->artNet()->nodeTargets(), routes) << "a disabled node routes nothing";
    EXPECT_EQ(out->routeFor(2), QStringLiteral("Art-Net u2 -> 10.0.0.6"));
    EXPECT_EQ(out->routeFor(3), QStringLiteral("Art-Net u3 -> 255.255.255.255"));

    for (const char *bad : {"[1,2,3]", "{ this is not json"}) {
        out->setPatchJson(QLatin1String(bad));
        EXPECT_EQ(out->fixtureCount(), 3) << bad;
        EXPECT_EQ(out->artNet()->nodeTargets(), routes) << bad;
    }
    out->setPatchJson(QStringLiteral("  \n"));
    EXPECT_EQ(out->fixtureCount(), 0);
    EXPECT_TRUE(out->artNet()->nodeTargets().isEmpty());
}

// Nodes that overlap (the checks refuse them in a patch text): the later one wins.
TEST_F(PixelOutTest, LaterNodeWinsAnOverlap)
{
    PixelPatch patch;
    PixelNode a;
    a.addr = QStringLiteral("10.0.0.5");
    a.uniCount = 3;
    PixelNode b;
    b.addr = QStringLiteral("10.0.0.6");
    b.uniFirst = 1;
    patch.nodes = {a, b};
    const QMap<int, QString> want{{0, QStringLiteral("10.0.0.5")},
                                  {1, QStringLiteral("10.0.0.6")},
                                  {2, QStringLiteral("10.0.0.5")}};
    EXPECT_EQ(PixelOut::nodeRoutes(patch), want);
}

TEST_F(PixelOutTest, WorkersPerOutput)
{
    auto out = make();
    QSignalSpy changed(out.get(), &PixelOut::stateChanged);
    struct Step {
        int i;
        bool on;
        int fps;
        int transmitting;
        bool sole;
        int fps0;
        int notices;
    } steps[] = {
        {-1, false, 0, -1, false, 0, 0},   // nothing yet
        {0, true, 0, 0, true, 25, 1},      // rate 0 runs at 25
        {0, true, 25, 0, true, 25, 0},     // same rate: nothing
        {0, true, 30, 0, true, 30, 1},     // another rate replaces it
        {1, true, 25, 0, false, 30, 1},    // a second output runs as well
        {0, false, 0, 1, true, 0, 1},      // closing one leaves the other
        {2, true, 25, 1, false, 0, 1},
        {5, false, 0, 1, false, 0, 0},     // no worker there: nothing
    };
    for (const Step &s : steps) {
        changed.clear();
        if (s.i >= 0)
            out->setOut(s.i, s.on, s.fps);
        EXPECT_EQ(out->transmittingOut(), s.transmitting) << s.i << " " << s.on << " " << s.fps;
        EXPECT_EQ(out->soleWall(), s.sole) << s.i << " " << s.on;
        EXPECT_EQ(out->workerFps(0), s.fps0) << s.i << " " << s.on;
        EXPECT_EQ(changed.size(), s.notices) << s.i << " " << s.on << " " << s.fps;
    }
    changed.clear();
    out->stopFrom(2);
    EXPECT_EQ(out->workerOutputs(), QList<int>{1});
    EXPECT_EQ(changed.size(), 1);
    out->stopFrom(2);
    EXPECT_EQ(changed.size(), 1);
    out->stopFrom(0);
    EXPECT_EQ(out->transmittingOut(), -1);
    EXPECT_FALSE(out->soleWall());
}
