#include "onairfakes.h"
#include "windowclocktick.h"

#include "control/midirouter.h"
#include "control/mtcreader.h"
#include "platform/midi/loopbackmidibackend.h"
#include "qml/timecodelogic.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

// MTC that one show's clock sends out through the MIDI router is read back by the MTC reader
// over a loopback cable, and the show clock built from it moves the cue list on air as the main
// window's show-clock timer does.

namespace
{

class MtcChaseTest : public ::testing::Test, public OnAirHarness
{
protected:
    void SetUp() override
    {
        backend->plugOutput(QStringLiteral("MTC Out"));
        backend->plugInput(QStringLiteral("MTC In"));
        backend->link(QStringLiteral("MTC Out"), QStringLiteral("MTC In"));

        // The sending show: its timecode logic drives the router's generator from its clock.
        senderWin.with("config", QVariant::fromValue<QObject *>(&senderConfig));
        sender.setService(QStringLiteral("MidiRouter"), &router);
        sender.setService(QStringLiteral("LtcReader"), nullptr);
        sender.setService(QStringLiteral("MtcReader"), nullptr);
        sender.setService(QStringLiteral("Ui"), nullptr);
        sender.useClock(&clock);
        sender.setProperty("win", QVariant::fromValue<QObject *>(&senderWin));

        // The chasing show: the harness's on-air logic with a real timecode logic and reader.
        chaser.setService(QStringLiteral("MtcReader"), &reader);
        chaser.setService(QStringLiteral("LtcReader"), nullptr);
        chaser.setService(QStringLiteral("MidiRouter"), nullptr);
        chaser.setService(QStringLiteral("Ui"), nullptr);
        chaser.useClock(&clock);
        chaser.setProperty("win", QVariant::fromValue<QObject *>(&win));
        win.setProperty("tcs", QVariant::fromValue<QObject *>(&chaser));
    }
    void TearDown() override
    {
        router.mtcStop();
        reader.stop();
        win.setProperty(
            "tcs", QVariant::fromValue<QObject *>(static_cast<QObject *>(&(OnAirHarness::tcs))));
    }

    std::shared_ptr<LoopbackMidiBackend> backend = std::make_shared<LoopbackMidiBackend>();
    MidiRouter router{backend};
    MtcReader reader{backend};
    OnAirFake senderWin{"senderWin", &journal};
    OnAirFake senderConfig{"senderConfig", &journal};
    TimecodeLogic sender;
    TimecodeLogic chaser;
};

TEST_F(MtcChaseTest, TheShowClockSentAsMtcIsChasedBackAndMovesTheCues)
{
    constexpr double mark = 3660.0; // 01:01:00:00
    addCue("Before", {{"timecode", 3600}, {"dur", 5}, {"onEnd", 0}});
    addCue("Marked", {{"timecode", mark}, {"dur", 30}, {"onEnd", 0}});

    router.setExcluded(QStringLiteral("MTC In"));
    router.start();
    ASSERT_TRUE(reader.startByName(QStringLiteral("MTC In")));
    chaser.tcSetMode(3);
    ASSERT_TRUE(chaser.tcChase());
    ASSERT_EQ(chaser.property("tcSource").toInt(), 2);

    sender.setProperty("showClock", mark - 0.6);
    sender.setProperty("mtcOutDev", QStringLiteral("MTC Out"));
    sender.setProperty("mtcOutFps", 25);
    sender.setMtcOut(true);
    ASSERT_TRUE(router.mtcOutRunning());

    double lastClock = -1;
    double clockBeforeGo = -1;
    double clockAtGo = -1;
    double sentBeforeGo = -1;
    double sentAfterGo = -1;
    bool sawLock = false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        sawLock = sawLock || reader.state() > 0;
        const int before = air.progLayerCue();
        const double sentBefore = router.mtcPosition();
        windowClockTick(chaser, air);
        const double now = chaser.property("showClock").toDouble();
        if (before != 1 && air.progLayerCue() == 1) {
            clockBeforeGo = lastClock;
            clockAtGo = now;
            sentBeforeGo = sentBefore;
            sentAfterGo = router.mtcPosition();
            break;
        }
        lastClock = now;
    }
    router.mtcStop();

    ASSERT_TRUE(sawLock) << "the reader never locked to the MTC sent out";
    EXPECT_EQ(reader.fps(), 25);
    ASSERT_GE(clockAtGo, 0) << "the marked cue never went on air; the clock reached " << lastClock;
    // Quarter frames come eight to a time, so the reader moves two frames at a step.
    constexpr double step = 2.0 / 25;
    // The go comes on the first reading at or past the mark, not before it and not a step later.
    EXPECT_GE(clockAtGo, mark);
    EXPECT_LT(clockBeforeGo, mark);
    EXPECT_GT(clockBeforeGo, mark - 0.6 - step)
        << "the clock followed the MTC from where it was sent";
    // A reading stands at the end of its last quarter frame, where the generator stood as it
    // sent that piece plus one quarter frame; the generator is at most a reading on from it.
    constexpr double quarter = 1.0 / 100;
    EXPECT_GE(clockAtGo, sentBeforeGo - step - 1e-6) << "the chased clock is the clock sent out";
    EXPECT_LE(clockAtGo, sentAfterGo + quarter + 1e-6);
    EXPECT_EQ(journal.filter(QStringLiteral("logShowEvent(GO")),
              QStringList{QStringLiteral("win.logShowEvent(GO,cue 02  \"Marked\")")});
}

} // namespace
