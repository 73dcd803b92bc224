#include "engine/layerclock.h"

#include "engine/layerstate.h"
#include "media/iframesource.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Records what the layer clock tells a source.
class FakeSource : public IFrameSource
{
public:
    FakeSource(double duration, double frameDuration, bool live = false)
        : m_duration(duration), m_frameDuration(frameDuration), m_live(live)
    {
    }

    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        w = h = seq = 0;
        return false;
    }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 0; }
    bool isOffline() override { return false; }
    double duration() override { return m_duration; }
    double frameDuration() override { return m_frameDuration; }
    bool isLive() override { return m_live; }
    void seek(double t) override { seeks.push_back(t); }
    void setTime(double t) override { times.push_back(t); }
    void setPaused(bool p) override { paused = p; }
    void setLoop(bool l) override { loop = l; }
    void setReverse(bool r) override { reverse = r; }

    void clearCalls()
    {
        seeks.clear();
        times.clear();
    }

    std::vector<double> seeks;
    std::vector<double> times;
    bool paused = false;
    bool loop = false;
    bool reverse = false;

private:
    double m_duration;
    double m_frameDuration;
    bool m_live;
};

TEST(LayerClock, SourceTimeFollowsPlayheadSpeedAndClip)
{
    struct Case {
        const char *name;
        double ph, clipStart, clipLen, sourceIn, speed;
        bool loop;
        double dur, fd, expected;
    };
    const Case cases[] = {
        {"forward", 5, 2, 0, 1, 1, true, 0, 0.04, 4},
        {"forward before the clip is at least 0", 1, 2, 0, 0.5, 1, true, 0, 0.04, 0},
        {"forward half speed", 4, 0, 0, 0, 0.5, true, 0, 0.04, 2},
        {"forward frozen at the end of a bounded clip", 20, 2, 10, 1, 2, true, 0, 0.04, 21},
        {"backward counts down from the span end less a frame", 3, 0, 10, 0, -1, true, 0, 0.04,
         6.96},
        {"backward span limited by the media after sourceIn", 2, 0, 10, 1, -2, true, 8, 0.04, 3.96},
        {"backward without loop stops at sourceIn", 7, 0, 0, 0, -1, false, 5, 0.04, 0},
        {"backward with loop wraps", 7, 0, 0, 0, -1, true, 5, 0.04, 2.96},
        {"backward without span shows sourceIn", 3, 0, 0, 1.5, -1, true, 0, 0.04, 1.5},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(
            layerSourceTime(c.ph, c.clipStart, c.clipLen, c.sourceIn, c.speed, c.loop, c.dur, c.fd),
            c.expected, 1e-9)
            << c.name;
    }
}

TEST(LayerClock, RandomTimeJumpsToSeededSegments)
{
    // Expected starts from the finaliser computed independently for these (index, seed) pairs.
    struct Case {
        const char *name;
        double t, sourceIn, seg;
        qint32 seed;
        double dur, fd, expected;
    };
    const Case cases[] = {
        {"segment 0 seed 0 starts at 0", 0.01, 0, 1, 0, 4, 0.04, 0.01},
        {"segment 1 seed 0", 0.05, 0, 1, 0, 4, 0.04, 2.81},
        {"segment 2 of two frames, seed 7", 0.19, 0, 2, 7, 4, 0.04, 2.47},
        {"sourceIn is taken off first", 1.05, 1.0, 1, 0, 4, 0.04, 2.81},
        {"short media plays p modulo the duration", 0.5, 0, 3, 9, 0.12, 0.04, 0.02},
        {"unknown frame duration shows t - sourceIn", 3.5, 1.0, 5, 9, 4, 0.0, 2.5},
        {"unknown media duration shows t - sourceIn", 3.21, 0, 2, 5, 0, 0.04, 3.21},
        {"a negative media duration counts as unknown", 4.5, 1.0, 2, 5, -1, 0.04, 3.5},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(layerRandomTime(c.t, c.sourceIn, c.seg, c.seed, c.dur, c.fd), c.expected, 1e-9)
            << c.name;
    }
    // A segment below one frame is one frame.
    for (double t : {0.01, 0.05, 0.33, 1.27})
        EXPECT_DOUBLE_EQ(layerRandomTime(t, 0, 0.4, 3, 4, 0.04),
                         layerRandomTime(t, 0, 1, 3, 4, 0.04));
}

struct DriveFixture : ::testing::Test {
    FakeSource source{10.0, 0.04};
    LayerState layer;
    void SetUp() override { layer.source = &source; }
};

TEST_F(DriveFixture, StoppedDeckSeeksOnceAfterABind)
{
    driveLayerClock(layer, 2.0, false, false);
    EXPECT_EQ(source.seeks, std::vector<double>{2.0});
    EXPECT_TRUE(source.paused);
    EXPECT_TRUE(layer.positioned);
    source.clearCalls();
    for (int i = 0; i < 3; ++i)
        driveLayerClock(layer, 2.0, false, false);
    EXPECT_TRUE(source.seeks.empty());
    EXPECT_TRUE(source.times.empty());
    driveLayerClock(layer, 2.0, false, true); // an explicit seek still goes through
    EXPECT_EQ(source.seeks, std::vector<double>{2.0});
}

TEST_F(DriveFixture, RunningLayerPausesOutsideItsWindowAndSeeksOnReentry)
{
    layer.clipStart = 5.0;
    layer.clipLen = 5.0;
    driveLayerClock(layer, 1.0, true, false);
    EXPECT_TRUE(source.paused);
    EXPECT_FALSE(layer.inWindow);
    EXPECT_TRUE(source.seeks.empty());
    EXPECT_TRUE(source.times.empty());

    driveLayerClock(layer, 5.5, true, false);
    EXPECT_FALSE(source.paused);
    EXPECT_TRUE(layer.inWindow);
    EXPECT_EQ(source.seeks, std::vector<double>{0.5});
    EXPECT_EQ(source.times, std::vector<double>{0.5});

    source.clearCalls();
    driveLayerClock(layer, 5.6, true, false);
    EXPECT_TRUE(source.seeks.empty());
    ASSERT_EQ(source.times.size(), 1u);
    EXPECT_NEAR(source.times[0], 0.6, 1e-12);

    source.clearCalls();
    driveLayerClock(layer, 7.0, true, true); // a playhead jump inside the window
    EXPECT_EQ(source.seeks, std::vector<double>{2.0});
    EXPECT_EQ(source.times, std::vector<double>{2.0});
}

TEST_F(DriveFixture, ReverseLoopAndSourceTimeReachTheSource)
{
    layer.speed = -1.0;
    layer.loop = false;
    driveLayerClock(layer, 1.0, true, false);
    EXPECT_TRUE(source.reverse);
    EXPECT_FALSE(source.loop);
    EXPECT_NEAR(layer.sourceTime, 10.0 - 0.04 - 1.0, 1e-12);
}

TEST_F(DriveFixture, RandomTimeChangesTheAskedTime)
{
    layer.randSegFrames = 1.0;
    driveLayerClock(layer, 0.05, true, false);
    // 250 frames: segment 1 with seed 0 starts at frame 176, and 0.01 s of it has played.
    EXPECT_NEAR(layer.sourceTime, 7.05, 1e-9);
}

TEST(LayerClockLive, LiveSourcesReportNoTimeAndNoRandomTime)
{
    FakeSource live(0.0, 0.0, true);
    LayerState layer;
    layer.source = &live;
    layer.randSegFrames = 4.0;
    driveLayerClock(layer, 3.0, true, false);
    EXPECT_DOUBLE_EQ(layer.sourceTime, -1.0);
    EXPECT_FALSE(layerEndWrapWanted(layer, true, 10.0, 0.0, 0.0));
}

TEST_F(DriveFixture, CulledLayerIsPausedAndLeavesItsWindow)
{
    driveLayerClock(layer, 1.0, true, false);
    ASSERT_TRUE(layer.inWindow);
    const double before = layer.sourceTime;
    source.clearCalls();
    layer.culled = true;
    driveLayerClock(layer, 2.0, true, true);
    EXPECT_TRUE(source.paused);
    EXPECT_FALSE(layer.inWindow);
    EXPECT_FALSE(layer.wasInWindow);
    EXPECT_DOUBLE_EQ(layer.sourceTime, before);
    EXPECT_TRUE(source.seeks.empty());
    layer.culled = false;
    driveLayerClock(layer, 2.0, true, false); // drawn again: re-entering the window seeks
    EXPECT_EQ(source.seeks, std::vector<double>{2.0});
}

TEST(LayerClockNoSource, OnlyTheWindowIsComputed)
{
    LayerState layer;
    layer.clipStart = 1.0;
    layer.clipLen = 2.0;
    driveLayerClock(layer, 1.5, true, true);
    EXPECT_TRUE(layer.inWindow);
    EXPECT_FALSE(layer.positioned);
    EXPECT_DOUBLE_EQ(layer.sourceTime, -1.0);
    driveLayerClock(layer, 3.0, true, true);
    EXPECT_FALSE(layer.inWindow);
}

TEST(LayerClock, EndWrapOnlyWhenTheMediaFillsTheDeckLoop)
{
    struct Case {
        const char *name;
        bool loopEnd;
        double deckLen, speed, randFrames, clipStart, clipLen, sourceIn, dur;
        bool wanted;
    };
    const double fd = 0.04;
    const Case cases[] = {
        {"whole media once per loop", true, 10, 1, 0, 0, 0, 0, 10, true},
        {"within 1.5 frames", true, 10, 1, 0, 0, 0, 0, 10.059, true},
        {"more than 1.5 frames off", true, 10, 1, 0, 0, 0, 0, 10.061, false},
        {"double speed over media of 20", true, 10, 2, 0, 0, 0, 0, 20, true},
        {"deck does not loop", false, 10, 1, 0, 0, 0, 0, 10, false},
        {"deck of 0.02 s", true, 0.02, 1, 0, 0, 0, 0, 0.02, false},
        {"backwards", true, 10, -1, 0, 0, 0, 0, 10, false},
        {"random time", true, 10, 1, 2, 0, 0, 0, 10, false},
        {"clip starts late", true, 10, 1, 0, 0.5, 0, 0, 10, false},
        {"in point set", true, 10, 1, 0, 0, 0, 0.5, 10, false},
        {"clip ends less than a frame early", true, 10, 1, 0, 0, 9.965, 0, 10, true},
        {"clip ends short", true, 10, 1, 0, 0, 9.9, 0, 10, false},
        {"media of 0.05 s", true, 0.05, 1, 0, 0, 0, 0, 0.05, false},
    };
    for (const Case &c : cases) {
        LayerState layer;
        layer.speed = c.speed;
        layer.randSegFrames = c.randFrames;
        layer.clipStart = c.clipStart;
        layer.clipLen = c.clipLen;
        layer.sourceIn = c.sourceIn;
        EXPECT_EQ(layerEndWrapWanted(layer, c.loopEnd, c.deckLen, c.dur, fd), c.wanted) << c.name;
    }
}

} // namespace
