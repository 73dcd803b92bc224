#include "media/audioanalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

std::vector<float> sine(double hz, double amplitude, int frames, int rate, int channels = 1)
{
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        const float s = float(amplitude * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] = s;
    }
    return v;
}

} // namespace

TEST(AudioAnalyzer, EachToneLightsItsOwnBand)
{
    struct Row {
        double hz;
        int loudBand; // 1 low, 2 mid, 3 high
    };
    const Row rows[] = {{100, 1}, {1000, 2}, {6000, 3}};
    for (const Row &r : rows) {
        auto a = std::make_unique<AudioAnalyzer>();
        const auto s = sine(r.hz, 0.8, 48000, 48000, 2);
        a->analyze(s.data(), 48000, 2, 48000);
        for (int band = 1; band <= 3; ++band) {
            if (band != r.loudBand) {
                EXPECT_LT(a->band(band), a->band(r.loudBand) - 0.1f) << r.hz << " Hz band " << band;
            }
        }
        EXPECT_GT(a->level(), 0.0f);
        EXPECT_GT(a->peak(), 0.6f) << "the envelope decays between the wave's crests";
        EXPECT_LE(a->peak(), 0.8f);
        EXPECT_EQ(a->band(5), 0.0f);
        EXPECT_EQ(a->band(0), 0.0f);
    }
}

TEST(AudioAnalyzer, BinEdgesAt48kAndTheEmptyLowSpectrumBands)
{
    auto a = std::make_unique<AudioAnalyzer>();
    // White-ish content everywhere so that every band with a bin reads above 0.
    std::vector<float> noise(48000);
    unsigned x = 12345;
    for (float &v : noise) {
        x = x * 1103515245u + 12345u;
        v = float(int(x >> 16) % 2001 - 1000) / 1000.0f;
    }
    a->analyze(noise.data(), 48000, 1, 48000);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a->spectrum(k), 0.0f) << "band " << k << " holds no bin at 46.875 Hz";
    EXPECT_GT(a->spectrum(4), 0.0f);
    EXPECT_GT(a->spectrum(63), 0.0f);
    // Bins 1..5 make the low band: 20..250 Hz. A band wholly between bins holds none.
    EXPECT_GT(a->bandLevel(20, 250), 0.0f);
    EXPECT_EQ(a->bandLevel(100, 90), 0.0f);
}

TEST(AudioAnalyzer, BandsMoveOnlyPerFullWindowWhilePeakAndScopeMoveAtOnce)
{
    auto a = std::make_unique<AudioAnalyzer>();
    const auto s = sine(1000, 0.5, 1000, 48000);
    a->analyze(s.data(), 1000, 1, 48000);
    EXPECT_EQ(a->mid(), 0.0f) << "fewer than 1024 frames: no spectrum step yet";
    EXPECT_GT(a->peak(), 0.49f);
    EXPECT_EQ(a->scopePosition(), 1000 / 46);
    a->analyze(s.data(), 100, 1, 48000);
    EXPECT_GT(a->mid(), 0.0f) << "the window filled across two calls";
}

TEST(AudioAnalyzer, PeakFollowsLoudFramesAndDecaysAndScopeClamps)
{
    auto a = std::make_unique<AudioAnalyzer>();
    std::vector<float> one = {3.0f, 1.0f}; // mean 2: beyond full scale
    a->analyze(one.data(), 1, 2, 1024);    // scope step 1 at this rate
    EXPECT_EQ(a->peak(), 1.0f) << "the published peak is clamped";
    EXPECT_EQ(a->scope(0), 1.0f) << "the scope is clamped";
    std::vector<float> silence(100, 0.0f);
    a->analyze(silence.data(), 100, 1, 1024);
    // The next call starts from the published (clamped) peak: 1, then 100 decays.
    EXPECT_NEAR(a->peak(), std::pow(0.9995, 100), 1e-4);

    auto b = std::make_unique<AudioAnalyzer>();
    std::vector<float> loud = {0.5f};
    b->analyze(loud.data(), 1, 1, 48000);
    std::vector<float> quiet(1000, 0.0f);
    b->analyze(quiet.data(), 1000, 1, 48000);
    EXPECT_NEAR(b->peak(), 0.5 * std::pow(0.9995, 1000), 1e-4);
}

TEST(AudioAnalyzer, SilenceDecaysTheBandsAndResetZeroesEverything)
{
    auto a = std::make_unique<AudioAnalyzer>();
    const auto s = sine(440, 0.9, 4096, 48000);
    a->analyze(s.data(), 4096, 1, 48000);
    const float loud = a->mid();
    ASSERT_GT(loud, 0.3f);
    std::vector<float> silence(1024, 0.0f);
    a->analyze(silence.data(), 1024, 1, 48000);
    EXPECT_NEAR(a->mid(), loud * 0.88f, 1e-4) << "falls by 0.12 of the distance per step";

    a->reset();
    EXPECT_EQ(a->low() + a->mid() + a->high() + a->level() + a->peak(), 0.0f);
    EXPECT_EQ(a->scopePosition(), 0);
    for (int k = 0; k < AudioAnalyzer::spectrumBands; ++k)
        EXPECT_EQ(a->spectrum(k), 0.0f);
    for (int i = 0; i < AudioAnalyzer::scopeSize; ++i)
        EXPECT_EQ(a->scope(i), 0.0f);
}

TEST(AudioAnalyzer, NonFiniteSamplesReadAsSilenceAndShortCallsAreIgnored)
{
    auto a = std::make_unique<AudioAnalyzer>();
    std::vector<float> bad(2048, std::nanf(""));
    a->analyze(bad.data(), 2048, 1, 48000);
    EXPECT_EQ(a->peak(), 0.0f);
    EXPECT_EQ(a->level(), 0.0f);
    a->analyze(nullptr, 10, 1, 48000);
    a->analyze(bad.data(), 0, 1, 48000);
    a->analyze(bad.data(), 10, 0, 48000);
    EXPECT_EQ(a->peak(), 0.0f);
}
