#include "media/audiodelayline.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// First frame (index) at which the left channel is not 0, or -1.
int firstLoud(const std::vector<float> &buf, int channels, int channel = 0)
{
    for (size_t i = 0; i * size_t(channels) < buf.size(); ++i) {
        if (buf[i * size_t(channels) + size_t(channel)] != 0.0f)
            return int(i);
    }
    return -1;
}

} // namespace

TEST(AudioDelayLine, SetupSizesTheRingAndTakesDefaults)
{
    struct Row {
        int rate, channels, maxMs;
        int wantRate, wantChannels, wantRing;
    };
    const Row rows[] = {
        {48000, 2, 500, 48000, 2, 24001},
        {0, 0, 10, 48000, 2, 481},
        {44100, 1, 1, 44100, 1, 45},
        {48000, 2, -5, 48000, 2, 1},
    };
    for (const Row &r : rows) {
        AudioDelayLine d;
        d.setup(r.rate, r.channels, r.maxMs);
        EXPECT_EQ(d.sampleRate(), r.wantRate);
        EXPECT_EQ(d.channels(), r.wantChannels);
        EXPECT_EQ(d.ringFrames(), r.wantRing) << r.rate << " " << r.maxMs;
    }
}

TEST(AudioDelayLine, AnImpulseComesOutExactlyTheDelayLaterOnItsOwnChannel)
{
    struct Row {
        int rate, channels, delayMs, impulseChannel, wantFrame;
    };
    const Row rows[] = {
        {48000, 2, 100, 0, 4800},  {48000, 2, 10, 0, 480},
        {48000, 2, 10, 1, 480},    {44100, 2, 1, 0, 44}, // integer division of 44.1 frames
        {48000, 1, 500, 0, 24000},
    };
    for (const Row &r : rows) {
        AudioDelayLine d;
        d.setup(r.rate, r.channels, 500);
        d.setDelayMs(r.delayMs);
        std::vector<float> buf(size_t(r.rate) * size_t(r.channels), 0.0f);
        buf[size_t(r.impulseChannel)] = 1.0f;
        d.process(buf.data(), r.rate);
        EXPECT_EQ(firstLoud(buf, r.channels, r.impulseChannel), r.wantFrame);
        int loud = 0;
        for (float v : buf)
            loud += v != 0.0f;
        EXPECT_EQ(loud, 1) << "the impulse appears once, on its own channel only";
    }
}

TEST(AudioDelayLine, ZeroDelayPassesThroughAndClampsHoldTheCeiling)
{
    AudioDelayLine d;
    d.setup(48000, 2, 200);
    std::vector<float> buf = {0.5f, -0.25f, 0.125f, 1.0f};
    d.process(buf.data(), 2);
    EXPECT_EQ(buf, (std::vector<float>{0.5f, -0.25f, 0.125f, 1.0f}));
    d.setDelayMs(900);
    EXPECT_EQ(d.delayMs(), 200);
    d.setDelayMs(-1);
    EXPECT_EQ(d.delayMs(), 0);
    d.setDelayMs(150);
    d.setup(48000, 2, 100);
    EXPECT_EQ(d.delayMs(), 100) << "a smaller ceiling lowers the current delay";
}

TEST(AudioDelayLine, ADelayAsLongAsTheRingWrapsAcrossSmallBlocks)
{
    AudioDelayLine d;
    d.setup(48000, 2, 50);
    d.setDelayMs(50);
    std::vector<float> block(2000, 0.0f);
    block[0] = block[1] = 1.0f;
    std::vector<float> out;
    for (int i = 0; i < 3; ++i) {
        d.process(block.data(), 1000);
        out.insert(out.end(), block.begin(), block.end());
        std::fill(block.begin(), block.end(), 0.0f);
    }
    EXPECT_EQ(firstLoud(out, 2), 2400);
}

TEST(AudioDelayLine, SwitchingBackOnStartsFromSilenceAndChangingKeepsTheRing)
{
    AudioDelayLine d;
    d.setup(1000, 1, 10);
    d.setDelayMs(2);
    float first[4] = {1, 2, 3, 4};
    d.process(first, 4);
    d.setDelayMs(0);
    float paused[2] = {8, 9};
    d.process(paused, 2);
    EXPECT_EQ(paused[0], 8.0f);
    d.setDelayMs(2);
    float out[3] = {5, 6, 7};
    d.process(out, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 5.0f);

    // 2 ms -> 4 ms with the ring kept: the read position jumps back, repeating sound once.
    AudioDelayLine e;
    e.setup(1000, 1, 10);
    e.setDelayMs(2);
    float a[4] = {1, 2, 3, 4};
    e.process(a, 4);
    e.setDelayMs(4);
    float b[2] = {0, 0};
    e.process(b, 2);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 2.0f);
}
