#include "onairfakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class OnAirTest : public ::testing::Test, public OnAirHarness
{
};

TEST_F(OnAirTest, NavigationStaysInTheTabAndSkipsDisabledRows)
{
    addCue("A");
    addCue("B", {{"en", false}});
    addCue("C");
    addCue("X", {{"tab", "t2"}});
    addCue("D");
    struct Case {
        const char *what;
        int from;
        int next;
        int prev;
    };
    const Case cases[] = {
        {"from nothing: the tab on view", -1, 0, 4},
        {"after A the disabled B is skipped", 0, 2, -1},
        {"after C the other tab's X is skipped", 2, 4, 0},
        {"the last row has no next", 4, -1, 2},
        {"a row of another tab looks in its own tab", 3, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(air.cueNextOn(c.from), c.next) << c.what;
        EXPECT_EQ(air.cuePrevOn(c.from), c.prev) << c.what;
    }
    EXPECT_EQ(air.cueGoTarget(), 0);
    air.goCueLive(2);
    EXPECT_EQ(air.cueGoTarget(), 4);
    air.goCueLive(3);
    EXPECT_EQ(air.cueGoTarget(), 0) << "the cue on air is in another tab: the view's first row";
}

TEST_F(OnAirTest, GoWithNothingEnabledInViewPutsNothingOnAir)
{
    addCue("A", {{"en", false}});
    EXPECT_EQ(air.cueGoTarget(), -1);
    air.goManual(air.cueGoTarget());
    EXPECT_EQ(air.progLayerCue(), -1);
    EXPECT_EQ(air.airGen(), 0);
    EXPECT_TRUE(sink.calls.isEmpty());
}

TEST_F(OnAirTest, CutLoadsTheIdleDeckAndSwapsAtOnce)
{
    addCue("Intro", {{"dur", 12}, {"onEnd", 0}, {"nextCue", 5}});
    QStringList flashes;
    QObject::connect(&showctl, &OnAirFake::transportFlash, [&](const QString &a) { flashes << a; });
    air.goManual(0);

    EXPECT_EQ(air.live(), 1);
    EXPECT_EQ(air.incoming(), 1);
    EXPECT_FALSE(air.transitioning());
    EXPECT_EQ(air.progLayerCue(), 0);
    EXPECT_EQ(air.airGen(), 1);
    EXPECT_EQ(air.deck1L().size(), 1);
    EXPECT_EQ(air.deck1L()[0].toMap().value("src").toString(), "/media/Intro.mp4");
    EXPECT_DOUBLE_EQ(air.deck1Len(), 12);
    EXPECT_EQ(air.deck1OnEnd(), 0);
    EXPECT_EQ(air.deck1NextCue(), 5);
    EXPECT_TRUE(air.deck1Play());
    EXPECT_EQ(air.deck1Epoch(), 1);
    EXPECT_TRUE(air.deck0L().isEmpty());
    EXPECT_FALSE(air.deck0Play());
    EXPECT_TRUE(air.deckTicker()->running());
    EXPECT_EQ(sink.layers[1].size(), 1) << "the layer list went to the compositor";
    EXPECT_EQ(flashes, QStringList{"go"});
    EXPECT_TRUE(journal.contains("win.logShowEvent(GO,cue 01  \"Intro\")"));
    EXPECT_TRUE(journal.contains("showctl.stopAllRelease(GO)"));
    EXPECT_TRUE(journal.contains("midi.liveClear()"));
    EXPECT_TRUE(journal.contains("win.airFilesRebase()"));
    EXPECT_TRUE(journal.contains("cuelist.applyLayersToModel([1],false)"))
        << "a GO in PROGRAM binds the editor to the new deck";
    EXPECT_EQ(air.progLive(), 1);
}

TEST_F(OnAirTest, GoOfTheCueOnAirLoadsItAgainOnTheOtherDeck)
{
    addCue("A");
    air.goCueLive(0);
    advance(500);
    air.goCueLive(0);
    EXPECT_EQ(air.live(), 0);
    EXPECT_DOUBLE_EQ(air.deck0Ph(), 0);
    EXPECT_TRUE(air.deck0Play());
    EXPECT_TRUE(air.deck1L().isEmpty());
    EXPECT_EQ(air.airGen(), 2);
}

TEST_F(OnAirTest, TransitionLengthsAndKinds)
{
    struct Case {
        const char *what;
        int kind;
        double transDur;
        double speed;
        double durationMs;
        double halfwayMs; // when xfade passes 0.5
    };
    const Case cases[] = {
        {"crossfade of 2 s", 1, 2, 1, 2000, 1000},
        {"transDur 0 crossfades for 1 s", 1, 0, 1, 1000, 500},
        {"transDur 0.01 crossfades for 50 ms", 1, 0.01, 1, 50, 25},
        {"show speed 2 halves the time", 1, 2, 2, 2000, 500},
        {"wipe of 1 s", 2, 1, 1, 1000, 500},
    };
    for (const Case &c : cases) {
        OnAirHarness h;
        h.showctl.setProperty("showSpeed", c.speed);
        h.addCue("A");
        h.addCue("B", {{"transition", c.kind}, {"transDur", c.transDur}, {"wipeSoft", 20}});
        h.air.goCueLive(0);
        h.air.goCueLive(1);
        EXPECT_TRUE(h.air.transitioning()) << c.what;
        EXPECT_EQ(h.air.transKind(), c.kind) << c.what;
        EXPECT_DOUBLE_EQ(h.air.transSoft(), 0.2) << c.what;
        EXPECT_DOUBLE_EQ(h.air.xfadeDuration(), c.durationMs) << c.what;
        EXPECT_EQ(h.air.live(), 1) << c.what;
        EXPECT_EQ(h.air.incoming(), 0) << c.what;
        EXPECT_EQ(h.air.airDeck(), 0) << c.what;
        h.advance(c.halfwayMs - 8);
        EXPECT_LT(h.air.xfade(), 0.5) << c.what;
        h.advance(16);
        EXPECT_GE(h.air.xfade(), 0.5) << c.what;
        EXPECT_TRUE(h.air.transitioning()) << c.what;
        h.advance(c.halfwayMs + 16);
        EXPECT_FALSE(h.air.transitioning()) << c.what;
        EXPECT_EQ(h.air.live(), 0) << c.what;
        EXPECT_TRUE(h.air.deck1L().isEmpty()) << c.what;
        EXPECT_FALSE(h.air.xfadeTimer()->running()) << c.what;
        EXPECT_DOUBLE_EQ(h.air.xfade(), 1.0) << c.what << ": left at its last value";
    }
}

TEST_F(OnAirTest, ShowSpeedZeroFreezesARunningTransition)
{
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 1}});
    air.goCueLive(0);
    air.goCueLive(1);
    advance(250);
    const double at = air.xfade();
    EXPECT_NEAR(at, 0.25, 0.01);
    showctl.setProperty("showSpeed", 0.0);
    advance(2000);
    EXPECT_DOUBLE_EQ(air.xfade(), at);
    EXPECT_TRUE(air.transitioning());
    showctl.setProperty("showSpeed", 1.0);
    advance(800);
    EXPECT_FALSE(air.transitioning());
}

TEST_F(OnAirTest, GoDuringACrossfadeFinishesItFirst)
{
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 2}});
    addCue("C", {{"transition", 1}, {"transDur", 2}});
    air.goCueLive(0); // deck 1
    air.goCueLive(1); // deck 0 coming in
    advance(500);
    ASSERT_TRUE(air.transitioning());
    air.goCueLive(2);
    // B's deck became live at once; C comes in over it on the deck A left.
    EXPECT_EQ(air.live(), 0);
    EXPECT_EQ(air.incoming(), 1);
    EXPECT_TRUE(air.transitioning());
    EXPECT_DOUBLE_EQ(air.xfade(), 0);
    EXPECT_EQ(air.deck1L()[0].toMap().value("src").toString(), "/media/C.mp4");
    EXPECT_EQ(air.deck0L()[0].toMap().value("src").toString(), "/media/B.mp4");
}

TEST_F(OnAirTest, FinishingWithoutATransitionLeavesTheAirAlone)
{
    addCue("A");
    air.goCueLive(0);
    air.finishTransition();
    EXPECT_EQ(air.live(), 1);
    EXPECT_TRUE(air.deck1Play());
    EXPECT_EQ(air.deck1L().size(), 1);
}

// The deck ticker runs the interface's own clock while the engine is off.
TEST_F(OnAirTest, EndModes)
{
    struct Case {
        const char *what;
        int onEnd;
        int nextCue;
        bool lastRow;  // the cue is the last enabled row of its tab
        double ph;     // expected playhead after the end
        bool play;
        int onAir;     // expected cue on air
    };
    const double frame = 0.02;
    const Case cases[] = {
        {"Still holds its last frame", 0, -1, false, 4 - 0.6 * frame, false, 0},
        {"Black stops at its length", 2, -1, false, 4, false, 0},
        {"Next goes to the next enabled cue", 3, -1, false, 0, true, 2},
        {"Next on the last row holds still", 3, -1, true, 4 - 0.6 * frame, false, 0},
        {"jump to a cue", 4, 3, false, 0, true, 3},
        {"jump without a target holds still", 4, -1, false, 4 - 0.6 * frame, false, 0},
    };
    for (const Case &c : cases) {
        OnAirHarness h;
        h.addCue("A", {{"dur", 4}, {"onEnd", c.onEnd}, {"nextCue", c.nextCue}});
        if (!c.lastRow) {
            h.addCue("Off", {{"en", false}});
            h.addCue("N");
            h.addCue("J");
        }
        h.air.goCueLive(0);
        const int deck = h.air.live();
        h.advance(3900);
        EXPECT_EQ(h.air.progLayerCue(), 0) << c.what;
        h.advance(300);
        EXPECT_EQ(h.air.progLayerCue(), c.onAir) << c.what;
        if (c.onAir == 0) {
            EXPECT_NEAR(deck == 0 ? h.air.deck0Ph() : h.air.deck1Ph(), c.ph, 1e-9) << c.what;
            EXPECT_EQ(deck == 0 ? h.air.deck0Play() : h.air.deck1Play(), c.play) << c.what;
        } else {
            EXPECT_NE(h.air.live(), deck) << c.what;
            EXPECT_FALSE(h.air.goAutoNext()) << c.what;
        }
    }
}

TEST_F(OnAirTest, LoopReturnsToTheStartWithANewEpoch)
{
    addCue("A", {{"dur", 1}, {"onEnd", 1}});
    air.goCueLive(0);
    const int epoch = air.deck1Epoch();
    advance(990);
    EXPECT_NEAR(air.deck1Ph(), 0.98, 1e-9);
    advance(20);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 0);
    EXPECT_EQ(air.deck1Epoch(), epoch + 1);
    EXPECT_TRUE(air.deck1Play());
}

TEST_F(OnAirTest, NextWithACrossfadeStartsEarlyEnoughToEndWithTheCue)
{
    addCue("A", {{"dur", 10}, {"onEnd", 3}});
    addCue("B", {{"transition", 1}, {"transDur", 2}});
    air.goCueLive(0);
    advance(7960);
    EXPECT_EQ(air.progLayerCue(), 0);
    advance(60); // the ticker's 20 ms steps add up to just under 8 s at 8000 ms
    EXPECT_EQ(air.progLayerCue(), 1);
    EXPECT_TRUE(air.transitioning());
    advance(2000);
    EXPECT_FALSE(air.transitioning());
    EXPECT_EQ(air.live(), 0);
}

TEST_F(OnAirTest, AStalledInterfaceDoesNotJumpTheDeck)
{
    addCue("A", {{"dur", 30}, {"onEnd", 0}});
    air.goCueLive(0);
    advance(20);
    const double before = air.deck1Ph();
    // One ticker step 3 s late counts one frame period.
    air.deckTicker()->stop();
    clock.advance(3000);
    air.advanceDeck(1);
    EXPECT_NEAR(air.deck1Ph(), before + 0.02, 1e-9);
}

TEST_F(OnAirTest, EpochHandshake)
{
    engineOn();
    addCue("A", {{"dur", 30}});
    air.goCueLive(0);
    EXPECT_TRUE(sink.calls.contains("setDeckStartAt progB 0"));
    const int epoch = air.deck1Epoch();

    // Before the engine adopted the epoch, its (old) position is ignored.
    sink.epoch[1] = epoch - 1;
    sink.pos[1] = 17.0;
    advance(20);
    EXPECT_NEAR(air.deck1Ph(), 0.02, 1e-9);

    // Adopted: the engine's clock is the truth.
    sink.epoch[1] = epoch;
    sink.pos[1] = 7.5;
    advance(20);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 7.5);

    // A negative position (no tick yet) falls back to the interface's clock.
    sink.pos[1] = -1;
    advance(20);
    EXPECT_NEAR(air.deck1Ph(), 7.52, 1e-9);

    // A seek bumps the epoch: the interface rules again until the engine reports it.
    air.setViewPh(3.0);
    EXPECT_EQ(air.deck1Epoch(), epoch + 1);
    sink.pos[1] = 9.0;
    advance(20);
    EXPECT_NEAR(air.deck1Ph(), 3.02, 1e-9);
}

TEST_F(OnAirTest, CueEndRunsOnTheEngineClock)
{
    engineOn();
    addCue("A", {{"dur", 5}, {"onEnd", 2}});
    air.goCueLive(0);
    sink.epoch[1] = air.deck1Epoch();
    sink.pos[1] = 4.99;
    advance(20);
    EXPECT_TRUE(air.deck1Play());
    sink.pos[1] = 5.0;
    advance(20);
    EXPECT_FALSE(air.deck1Play());
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 5.0);
}

TEST_F(OnAirTest, SynchronisedStartHoldsTheCrossfade)
{
    engineOn();
    net.answers["netSyncStartWanted"] = true;
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 1}});
    air.goCueLive(0);
    EXPECT_DOUBLE_EQ(sink.startAt[1], clock.nowMs() + 120);
    EXPECT_DOUBLE_EQ(net.property("netGoArmAt").toDouble(), clock.nowMs() + 120);
    advance(500);
    air.goCueLive(1);
    EXPECT_TRUE(air.transitioning());
    EXPECT_TRUE(air.xfadeDelayTimer()->running());
    advance(119);
    EXPECT_DOUBLE_EQ(air.xfade(), 0) << "the mix waits for the common start";
    advance(1 + 100);
    EXPECT_NEAR(air.xfade(), 0.1, 0.009);
}

TEST_F(OnAirTest, FollowOnAndChaseStartAtOnce)
{
    engineOn();
    net.answers["netSyncStartWanted"] = true;
    addCue("A", {{"dur", 1}, {"onEnd", 3}});
    addCue("B");
    air.setGoAutoNext(true);
    air.goCueLive(0);
    air.setGoAutoNext(false);
    EXPECT_DOUBLE_EQ(sink.startAt[1], 0);
    tcs.setProperty("chase", true);
    air.goCueLive(1);
    EXPECT_DOUBLE_EQ(sink.startAt[0], 0);
    tcs.setProperty("chase", false);
    air.goCueLive(1, 4.0);
    EXPECT_DOUBLE_EQ(sink.startAt[1], 0) << "a start position never waits";
}

TEST_F(OnAirTest, StartPositionIsLimitedToTheLength)
{
    addCue("A", {{"dur", 5}});
    air.goCueLive(0, 12.0);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 5);
    EXPECT_EQ(air.deck1Epoch(), 2);
}

TEST_F(OnAirTest, PauseTakesTheEnginePositionAndBumpsTheEpoch)
{
    engineOn();
    addCue("A", {{"dur", 30}});
    air.goCueLive(0);
    sink.epoch[1] = air.deck1Epoch();
    sink.pos[1] = 6.25;
    const int rev = air.progRev();
    air.toggleDeckPause();
    EXPECT_FALSE(air.deck1Play());
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 6.25);
    EXPECT_EQ(air.deck1Epoch(), sink.epoch[1] + 1);
    EXPECT_GT(air.progRev(), rev);
    EXPECT_FALSE(air.deckTicker()->running());
    advance(1000);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 6.25);
    air.toggleDeckPause();
    EXPECT_TRUE(air.deck1Play());
    advance(20);
    EXPECT_NEAR(air.deck1Ph(), 6.27, 1e-9) << "a resume never counts the paused time";
}

TEST_F(OnAirTest, GoInShowClockModeStartsTheClock)
{
    tcs.answers["tcMode"] = 1;
    addCue("A");
    air.goManual(0);
    EXPECT_TRUE(tcs.property("clockRun").toBool());
    EXPECT_TRUE(journal.contains("win.logShowEvent(CLOCK,show clock started by the first GO)"));
    journal.clear();
    tcs.setProperty("showClock", 3.0);
    tcs.setProperty("clockRun", false);
    air.goManual(0);
    EXPECT_FALSE(tcs.property("clockRun").toBool()) << "only a clock at 0 starts";
}

TEST_F(OnAirTest, BackFlashesBack)
{
    addCue("A");
    addCue("B");
    air.goCueLive(1);
    QStringList flashes;
    QObject::connect(&showctl, &OnAirFake::transportFlash, [&](const QString &a) { flashes << a; });
    air.goManual(0);
    EXPECT_EQ(flashes, QStringList{"back"});
}

TEST_F(OnAirTest, TimecodeChase)
{
    addCue("A", {{"timecode", 10}, {"dur", 8}, {"onEnd", 0}});
    addCue("B", {{"timecode", 20}, {"dur", 8}, {"onEnd", 0}});
    air.tcFollow(25, true);
    EXPECT_EQ(air.progLayerCue(), 1);
    EXPECT_DOUBLE_EQ(air.live() == 0 ? air.deck0Ph() : air.deck1Ph(), 5);
    const int d = air.live();
    const auto ph = [&] { return d == 0 ? air.deck0Ph() : air.deck1Ph(); };
    const auto epoch = [&] { return d == 0 ? air.deck0Epoch() : air.deck1Epoch(); };

    // 0.2 s off is left alone; 0.3 s off is relocated.
    int e = epoch();
    air.tcFollow(25.2, true);
    EXPECT_DOUBLE_EQ(ph(), 5);
    EXPECT_EQ(epoch(), e);
    air.tcFollow(25.3, true);
    EXPECT_DOUBLE_EQ(ph(), 5.3);
    EXPECT_EQ(epoch(), e + 1);

    // Stop mode 1 plays on; stop mode 0 pauses.
    air.tcFollow(25.3, false);
    EXPECT_TRUE(d == 0 ? air.deck0Play() : air.deck1Play());
    tcs.setProperty("tcStopMode", 0);
    air.tcFollow(25.3, false);
    EXPECT_FALSE(d == 0 ? air.deck0Play() : air.deck1Play());
    // Moving again resumes at the wanted place.
    air.tcFollow(25.4, true);
    EXPECT_TRUE(d == 0 ? air.deck0Play() : air.deck1Play());
    EXPECT_DOUBLE_EQ(ph(), 5.4);
    EXPECT_EQ(air.progLayerCue(), 1);
}

TEST_F(OnAirTest, ChaseWindowsAndLoops)
{
    addCue("Loop", {{"timecode", 10}, {"dur", 4}, {"onEnd", 1}});
    air.tcFollow(19, true);
    EXPECT_EQ(air.progLayerCue(), 0);
    EXPECT_DOUBLE_EQ(air.live() == 0 ? air.deck0Ph() : air.deck1Ph(), 1) << "9 s modulo 4";

    OnAirHarness h;
    h.addCue("Short", {{"timecode", 10}, {"dur", 4}, {"onEnd", 0}});
    h.addCue("OtherTab", {{"timecode", 12}, {"tab", "t2"}});
    h.air.tcFollow(15, true);
    EXPECT_EQ(h.air.progLayerCue(), -1) << "out of its window, and the other tab has no timecode";
}

TEST_F(OnAirTest, ChaseDoesNotPullBackACueThatFollowedOn)
{
    addCue("A", {{"timecode", 10}, {"dur", 2}, {"onEnd", 3}});
    addCue("B", {{"dur", 30}});
    air.tcFollow(10.5, true);
    ASSERT_EQ(air.progLayerCue(), 0);
    advance(1600);
    ASSERT_EQ(air.progLayerCue(), 1) << "A followed on to B";
    // The timecode still points at A (looping cue window check: A is not looping, so keep it in
    // its window by keeping the clock inside A's two seconds).
    air.tcFollow(11.9, true);
    EXPECT_EQ(air.progLayerCue(), 1);
    // The timecode stopped and started again: A is taken back.
    air.tcFollow(11.9, false);
    air.tcFollow(11.95, true);
    EXPECT_EQ(air.progLayerCue(), 0);
}

TEST_F(OnAirTest, PrewarmSetsOfTheGoTargetAndTheEndTarget)
{
    engineOn();
    addCue("A", {{"onEnd", 4}, {"nextCue", 2}});
    addCue("B");
    addCue("C");
    air.goCueLive(0);
    sink.calls.clear();
    advance(249);
    EXPECT_TRUE(sink.calls.isEmpty()) << "prewarm waits 250 ms after the last request";
    advance(1);
    EXPECT_EQ(air.precacheCues(), (QVariantList{1, 2}));
    EXPECT_EQ(sink.prewarmKey[0], "progA") << "the idle deck";
    EXPECT_EQ(sink.prewarmSrcs[0], QStringList{"/media/B.mp4"});
    EXPECT_EQ(sink.prewarmSrcs[1], QStringList{"/media/C.mp4"});
    EXPECT_EQ(sink.prewarmPacked[0].size(), 34);

    // An end target equal to the GO target is dropped; an unreadable snapshot is skipped.
    QmlCall::setField(&cues, 2, "snap", "{broken");
    QmlCall::setField(&cues, 0, "nextCue", 1);
    air.setDeck1NextCue(1);
    advance(250);
    EXPECT_EQ(air.precacheCues(), (QVariantList{1, -1}));
    EXPECT_TRUE(sink.prewarmSrcs[1].isEmpty());
}

TEST_F(OnAirTest, AudioGainDuringATransition)
{
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 1}});
    EXPECT_DOUBLE_EQ(air.deckAudioGain(0), 1.0);
    air.goCueLive(0);
    air.goCueLive(1);
    advance(250);
    const double x = air.xfade();
    EXPECT_DOUBLE_EQ(air.deckAudioGain(0), x);
    EXPECT_DOUBLE_EQ(air.deckAudioGain(1), 1 - x);
    win.setProperty("audioXfMix", false);
    EXPECT_DOUBLE_EQ(air.deckAudioGain(0), 1.0);
    EXPECT_DOUBLE_EQ(air.deckAudioGain(1), 0.0);
}

TEST_F(OnAirTest, SkipAndColourActOnTheSelection)
{
    addCue("A");
    addCue("B");
    addCue("C");
    QmlCall::setField(&cues, 2, "en", false);
    cuelist.setProperty("cueMultiSel", QVariantList{2, 0});
    // The new flag is the negation of the lowest selected row's.
    air.cueSetSkip(2);
    EXPECT_FALSE(QmlCall::row(&cues, 0).value("en").toBool());
    EXPECT_FALSE(QmlCall::row(&cues, 2).value("en").toBool());
    air.cueSetSkip(0);
    EXPECT_TRUE(QmlCall::row(&cues, 0).value("en").toBool());
    EXPECT_TRUE(QmlCall::row(&cues, 2).value("en").toBool());
    air.cueSetSkip(1); // not in the selection: only itself
    EXPECT_FALSE(QmlCall::row(&cues, 1).value("en").toBool());
    EXPECT_TRUE(QmlCall::row(&cues, 0).value("en").toBool());
    EXPECT_EQ(journalOf("history.pushCueHistory").size(), 3);
    air.cueSetColour(2, "#ff0000");
    EXPECT_EQ(QmlCall::row(&cues, 0).value("col").toString(), "#ff0000");
    EXPECT_EQ(QmlCall::row(&cues, 1).value("col").toString(), "");
    air.cueSetSkip(9);
    EXPECT_EQ(journalOf("history.pushCueHistory").size(), 4);
}

TEST_F(OnAirTest, ReloadOfTheCueOnAirKeepsItsClock)
{
    addCue("A", {{"dur", 20}});
    air.goCueLive(0);
    advance(1000);
    const double ph = air.deck1Ph();
    const int epoch = air.deck1Epoch();
    QmlCall::setField(&cues, 0, "snap", onairSnap({onairLayer("/media/new.mp4"), onairLayer("/media/two.mp4")}));
    QmlCall::setField(&cues, 0, "dur", 40);
    EXPECT_TRUE(air.airReloadFromCue());
    EXPECT_EQ(air.deck1L().size(), 2);
    EXPECT_DOUBLE_EQ(air.deck1Len(), 40);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), ph);
    EXPECT_EQ(air.deck1Epoch(), epoch);
    QmlCall::setField(&cues, 0, "snap", "{\"not\":\"a list\"}");
    EXPECT_FALSE(air.airReloadFromCue());
    EXPECT_EQ(air.deck1L().size(), 2);
}

TEST_F(OnAirTest, UnreadableSnapshotGoesBlack)
{
    addCue("A", {{"snap", "[{"}});
    air.goCueLive(0);
    EXPECT_EQ(air.progLayerCue(), 0);
    EXPECT_TRUE(air.deck1L().isEmpty());
    EXPECT_TRUE(air.deck1Play());
}

TEST_F(OnAirTest, RulesTables)
{
    EXPECT_DOUBLE_EQ(OnAirRules::stepSeconds(0, 5000, 0.02), 0.02);
    EXPECT_DOUBLE_EQ(OnAirRules::stepSeconds(5000, 4000, 0.02), 0);
    EXPECT_DOUBLE_EQ(OnAirRules::stepSeconds(5000, 6600, 0.02), 0.02);
    EXPECT_DOUBLE_EQ(OnAirRules::stepSeconds(5000, 5040, 0.02), 0.04);
    EXPECT_NEAR(OnAirRules::loopError(0.1, 3.9, 4), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(OnAirRules::loopError(2, 1, 4), 1);
    EXPECT_DOUBLE_EQ(OnAirRules::xfadeStep(0.9, 1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(OnAirRules::xfadeStep(0.5, -1, 1, 1), 0.5);
    EXPECT_DOUBLE_EQ(OnAirRules::xfadeStep(0, 0.01, 0.001, 1), 0.2) << "no transition under 50 ms";
    EXPECT_DOUBLE_EQ(OnAirRules::shownPlayhead(1, 4, 4.1, 0.02), 4.1);
    EXPECT_DOUBLE_EQ(OnAirRules::shownPlayhead(0, 0.4, 0.5, 0.02), 0.5) << "short decks show the position";
}

} // namespace

namespace {

TEST_F(OnAirTest, ManualGoOfNoRowDoesNothingAtAll)
{
    tcs.answers["tcMode"] = 1;
    QStringList flashes;
    QObject::connect(&showctl, &OnAirFake::transportFlash, [&](const QString &a) { flashes << a; });
    air.goManual(-1);
    air.goManual(3);
    EXPECT_TRUE(flashes.isEmpty());
    EXPECT_FALSE(tcs.property("clockRun").toBool());
    EXPECT_FALSE(air.tcTransportLock());
}

// Stop-all ends a transition from outside: it stops the cross-fade timer and clears the flag,
// while a transition waiting for its common start still has its delay timer armed.
TEST_F(OnAirTest, ATransitionEndedFromOutsideDoesNotComeBack)
{
    engineOn();
    net.answers["netSyncStartWanted"] = true;
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 1}});
    air.goCueLive(0);
    advance(500);
    air.goCueLive(1);
    ASSERT_TRUE(air.xfadeDelayTimer()->running());
    air.xfadeTimer()->stop();
    air.setTransitioning(false);
    air.setXfade(0);
    air.stopDeck(0);
    air.stopDeck(1);
    advance(3000);
    EXPECT_DOUBLE_EQ(air.xfade(), 0);
    EXPECT_FALSE(air.xfadeTimer()->running());
    EXPECT_EQ(air.live(), 1);
}

TEST_F(OnAirTest, ChaseKeepsItsOwnStateWithoutTheTimecodeMembers)
{
    OnAirFake bareTcs{"tcs", &journal};
    win.setProperty("tcs", QVariant::fromValue<QObject *>(&bareTcs));
    addCue("A", {{"timecode", 10}, {"dur", 30}});
    air.tcFollow(12, true);
    ASSERT_EQ(air.progLayerCue(), 0);
    const int gen = air.airGen();
    air.tcFollow(12.02, true);
    air.tcFollow(12.04, true);
    EXPECT_EQ(air.airGen(), gen) << "the same target in its window fires once";
}

TEST_F(OnAirTest, NextIntoADefaultCrossfadeStartsOneSecondEarly)
{
    addCue("A", {{"dur", 5}, {"onEnd", 3}});
    addCue("B", {{"transition", 1}, {"transDur", 0}});
    air.goCueLive(0);
    advance(3960);
    EXPECT_EQ(air.progLayerCue(), 0);
    advance(60);
    EXPECT_EQ(air.progLayerCue(), 1) << "a transDur of 0 crossfades for 1 s: it starts 1 s early";
    advance(1000);
    EXPECT_FALSE(air.transitioning());
}

} // namespace
