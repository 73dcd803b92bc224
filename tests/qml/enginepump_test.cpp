#include "qml/enginepump.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace {

// Records every call in order, as text, with the typed arguments kept for the deck and mix.
class RecordingSink : public PumpSink
{
public:
    QStringList calls;
    std::vector<DeckTick> decks;
    std::vector<PumpMix> mixes;

    void start(int fps, int w, int h) override
    {
        calls << QStringLiteral("start %1 %2x%3").arg(fps).arg(w).arg(h);
    }
    void stop() override { calls << QStringLiteral("stop"); }
    void setFps(int fps) override { calls << QStringLiteral("setFps %1").arg(fps); }
    void setSize(int w, int h) override { calls << QStringLiteral("setSize %1x%2").arg(w).arg(h); }
    void setAudioXfMix(bool on) override { calls << QStringLiteral("setAudioXfMix %1").arg(on); }
    void setActive(bool active) override { calls << QStringLiteral("setActive %1").arg(active); }
    void tickDeck(const DeckTick &d) override
    {
        calls << QStringLiteral("tickDeck ") + d.key;
        decks.push_back(d);
    }
    void setMix(const PumpMix &m) override
    {
        calls << QStringLiteral("setMix");
        mixes.push_back(m);
    }
    void setShowTc(double sec, bool on, int fps) override
    {
        calls << QStringLiteral("setShowTc %1 %2 %3").arg(sec).arg(on).arg(fps);
    }
    void setPresenterFps(int fps) override { calls << QStringLiteral("presenter.setFps %1").arg(fps); }
    void setPresenterBusy(bool busy) override
    {
        calls << QStringLiteral("presenter.setBusy %1").arg(busy);
    }
};

PumpInputs transition(int incoming, int kind, double xfade)
{
    PumpInputs in;
    in.transitioning = true;
    in.incoming = incoming;
    in.live = 1 - incoming;
    in.transKind = kind;
    in.xfade = xfade;
    in.transSoft = 0.1;
    return in;
}

PumpInputs liveOn(int deck)
{
    PumpInputs in;
    in.live = deck;
    return in;
}

} // namespace

TEST(EnginePumpMix, UsualStates)
{
    struct Case
    {
        const char *name;
        PumpInputs in;
        double alphaA, alphaB;
        bool topB;
        int wipe;
    };
    const Case cases[] = {
        {"deck A live", liveOn(0), 1, 0, false, 0},
        {"deck B live", liveOn(1), 0, 1, true, 0},
        {"cross-fade to B", transition(1, 1, 0.3), 1, 0.3, true, 0},
        {"cross-fade to A", transition(0, 1, 0.7), 0.7, 1, false, 0},
        {"wipe to B", transition(1, 2, 0.4), 1, 1, true, 1},
        {"wipe to A", transition(0, 2, 0.4), 1, 1, false, 1},
        {"cut kind 0 counts as a fade", transition(1, 0, 0.5), 1, 0.5, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PumpMix m = EnginePump::mixFor(c.in);
        EXPECT_DOUBLE_EQ(m.alphaA, c.alphaA);
        EXPECT_DOUBLE_EQ(m.alphaB, c.alphaB);
        EXPECT_EQ(m.topB, c.topB);
        EXPECT_EQ(m.wipe, c.wipe);
        EXPECT_DOUBLE_EQ(m.prog, c.in.xfade);
        EXPECT_DOUBLE_EQ(m.soft, c.in.transSoft);
    }
}

TEST(EnginePumpDeck, EndActionsAndSourceChoice)
{
    struct Case
    {
        int onEnd;
        bool loopEnd;
        int endMode;
    };
    // Still 0, Loop 1, Black 2, Next 3, to a cue 4.
    const Case cases[] = {{0, false, 1}, {1, true, 0}, {2, false, 2}, {3, false, 1}, {4, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.onEnd);
        PumpInputs in;
        in.decks[1].onEnd = c.onEnd;
        const DeckTick t = EnginePump::deckTickFor(in, 1);
        EXPECT_EQ(t.loopEnd, c.loopEnd);
        EXPECT_EQ(t.endMode, c.endMode);
    }

    struct Sel
    {
        int mirror;
        int selA, selB;
    };
    const Sel sels[] = {{-1, 0, 1}, {0, 2, 1}, {1, 0, 2}};
    for (const Sel &s : sels) {
        SCOPED_TRACE(s.mirror);
        PumpInputs in;
        in.mirrorDeck = s.mirror;
        EXPECT_EQ(EnginePump::deckTickFor(in, 0).srcSel, s.selA);
        EXPECT_EQ(EnginePump::deckTickFor(in, 1).srcSel, s.selB);
    }
}

TEST(EnginePumpTick, CallsInOrderWithTheShowState)
{
    RecordingSink sink;
    EnginePump pump;
    pump.setSink(&sink);
    pump.setCompSize(1280, 720);
    sink.calls.clear();

    const QVariantMap state{{"active", true},         {"videoMaster", 0.5},
                            {"mirrorDeck", 1},        {"deck0Ph", 3.5},
                            {"deck0Play", true},      {"deck0Len", 10},
                            {"deck0OnEnd", 1},        {"deck0Epoch", 7},
                            {"deck1Ph", 1.25},        {"deck1OnEnd", 2},
                            {"deck1Epoch", 3},        {"live", 0},
                            {"showClock", 12.5},      {"clockOn", true}};
    pump.tick(state);

    const QStringList expected{"start 25 1280x720", "setActive 1",     "tickDeck progA",
                               "tickDeck progB",    "setMix",          "setShowTc 12.5 1 25",
                               "presenter.setFps 25"};
    EXPECT_EQ(sink.calls, expected);
    ASSERT_EQ(sink.decks.size(), 2u);
    EXPECT_EQ(sink.decks[0], (DeckTick{"progA", 0, 3.5, true, 0.5, 10, true, 7, 0}));
    EXPECT_EQ(sink.decks[1], (DeckTick{"progB", 2, 1.25, false, 0.5, 0, false, 3, 2}));
    ASSERT_EQ(sink.mixes.size(), 1u);
    EXPECT_EQ(sink.mixes[0], (PumpMix{1, 0, false, 0, 0, 0}));
}

TEST(EnginePumpTick, MissingStateIsAnIdleProgram)
{
    RecordingSink sink;
    EnginePump pump;
    pump.setSink(&sink);
    pump.tick(QVariantMap{});
    ASSERT_EQ(sink.decks.size(), 2u);
    EXPECT_EQ(sink.decks[0], (DeckTick{"progA", 0, 0, false, 1, 0, false, 0, 1}));
    EXPECT_EQ(sink.calls.at(1), "setActive 0");
    EXPECT_EQ(sink.calls.at(5), "setShowTc 0 0 25");
}

TEST(EnginePumpRate, PeriodClampAndSize)
{
    struct Case
    {
        double fps;
        int fpsMs;
        double after;
    };
    // setProjectFps clamps to 1..240; the period follows the rate, at least 1 ms.
    const Case cases[] = {{25, 40, 25}, {30, 33, 30}, {500, 4, 240}, {0, 1000, 1}, {59.94, 17, 59.94}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        EnginePump pump;
        RecordingSink sink;
        pump.setSink(&sink);
        pump.setProjectFps(c.fps);
        EXPECT_DOUBLE_EQ(pump.projectFps(), c.after);
        EXPECT_EQ(pump.fpsMs(), c.fpsMs);
    }
    // Writers that bypass the clamp still get a usable period.
    EXPECT_EQ(EnginePump::frameMsFor(0), 1000);
    EXPECT_EQ(EnginePump::frameMsFor(-5), 1000);
    EXPECT_EQ(EnginePump::frameMsFor(5000), 1);

    EnginePump pump;
    RecordingSink sink;
    pump.setSink(&sink);
    pump.setCompSize(10, 2000.6);
    EXPECT_EQ(pump.compW(), 16);
    EXPECT_EQ(pump.compH(), 2001);
    pump.setProjectFps(50);
    EXPECT_EQ(sink.calls, (QStringList{"setSize 16x2001", "setFps 50"}));
}

TEST(EnginePumpMode, InterfaceProducerStopsTheEngineAndThePump)
{
    EnginePump pump;
    RecordingSink sink;
    pump.setSink(&sink);
    pump.setEngineThread(false);
    pump.tick(PumpInputs{});
    pump.setProjectFps(30);
    pump.setCompSize(640, 360);
    EXPECT_EQ(sink.calls, QStringList{"stop"});

    pump.setEngineThread(true);
    EXPECT_EQ(sink.calls, (QStringList{"stop", "start 30 640x360"}));
}

TEST(EnginePumpRepaint, PumpTickStepsEveryNthDisplayedFrame)
{
    struct Case
    {
        double fps;
        double displayHz;
        int framesPerStep;
    };
    const Case cases[] = {{25, 60, 2}, {50, 60, 1}, {24, 144, 6}, {120, 60, 1}, {30, 60, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        EnginePump pump;
        RecordingSink sink;
        pump.setSink(&sink);
        pump.setProjectFps(c.fps);
        const int frames = 12 * c.framesPerStep;
        for (int i = 0; i < frames; ++i)
            pump.frame(1.0 / c.displayHz);
        EXPECT_DOUBLE_EQ(pump.pumpTickFast(), frames);
        EXPECT_DOUBLE_EQ(pump.pumpTick(), 12);
    }
    // Before the display rate is known the project period stands in: one step per frame.
    EXPECT_EQ(EnginePump::framesPerTick(0, 40), 1);
    // Halves round up.
    EXPECT_EQ(EnginePump::framesPerTick(0.016, 40), 3);
}

TEST(EnginePumpLoading, ClocksStandStillAndPresenterIsToldOnce)
{
    EnginePump pump;
    RecordingSink sink;
    pump.setSink(&sink);
    pump.setLoading(true);
    pump.frame(1.0 / 60);
    EXPECT_DOUBLE_EQ(pump.pumpTickFast(), 0);
    EXPECT_DOUBLE_EQ(pump.pumpTick(), 0);
    EXPECT_TRUE(pump.presenterBusy());

    pump.setLoadPendingOpen(QVariantList{true, false});
    pump.setLoading(false);
    EXPECT_TRUE(pump.presenterBusy());
    const QVariant taken = pump.takeLoadPendingOpen();
    EXPECT_EQ(taken.toList().size(), 2);
    EXPECT_FALSE(pump.presenterBusy());
    EXPECT_FALSE(pump.takeLoadPendingOpen().isValid());
    EXPECT_EQ(sink.calls, (QStringList{"presenter.setBusy 1", "presenter.setBusy 0"}));
}
