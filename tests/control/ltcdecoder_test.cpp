#include "control/ltcdecoder.h"
#include "control/ltcsynth.h"

#include "controltestapp.h"

#include <gtest/gtest.h>

#ifdef ZM_TEST_HAVE_LIBLTC
#include <ltc.h>
#endif

#include <cmath>
#include <vector>

namespace
{

struct Published {
    uint32_t packed;
    double seconds;
    int fps;
};

std::vector<Published> decodeAll(LtcDecoder &d, const std::vector<float> &samples,
                                 float gain = 1.0f)
{
    std::vector<Published> out;
    for (float x : samples) {
        if (d.feed(x, gain))
            out.push_back({d.packed(), d.seconds(), d.fps()});
    }
    return out;
}

// Every frame the synthesiser wrote, in order, as packed times.
std::vector<uint32_t> framesFrom(TimecodeFields start, int count, int fps, bool dropFrame)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(packTimecode(start));
        start = nextTimecodeFrame(start, fps, dropFrame);
    }
    return out;
}

// Published frames must be consecutive synthesised frames: the first published one is found in
// the list, and each next one is the next frame.
void expectFrameByFrame(const std::vector<Published> &got, const std::vector<uint32_t> &sent,
                        int minCount, const std::string &what)
{
    ASSERT_GE(int(got.size()), minCount) << what;
    auto it = std::find(sent.begin(), sent.end(), got.front().packed);
    ASSERT_NE(it, sent.end()) << what << ": first frame "
                              << qPrintable(timecodeText(got.front().packed));
    for (size_t i = 0; i < got.size(); ++i, ++it) {
        ASSERT_NE(it, sent.end()) << what;
        ASSERT_EQ(timecodeText(got[i].packed), timecodeText(*it))
            << what << " at published frame " << i;
    }
}

struct RateCase {
    int fps;
    bool dropFrame;
    int sampleRate;
    double speed;
    int polarity;
    double amplitude;
};

class LtcRateTable : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(LtcRateTable, DecodesEveryFrameAfterTheFirst)
{
    const RateCase &c = GetParam();
    const std::string what = "fps " + std::to_string(c.fps) + (c.dropFrame ? " DF" : "") + " @" +
                             std::to_string(c.sampleRate) + " speed " + std::to_string(c.speed) +
                             " amp " + std::to_string(c.amplitude) + " pol " +
                             std::to_string(c.polarity);
    LtcSynthOptions o;
    o.fps = c.fps;
    o.dropFrame = c.dropFrame;
    o.sampleRate = c.sampleRate;
    o.speed = c.speed;
    o.amplitude = c.amplitude;
    const TimecodeFields start{10, 0, 59, 20};
    TimecodeFields t = start;
    int polarity = c.polarity;
    std::vector<float> samples;
    synthLtcSamples(samples, t, 40, o, polarity);
    if (c.sampleRate == 48000 && c.speed == 1.0 && c.amplitude == 0.8) {
        const std::vector<float> head(samples.begin(),
                                      samples.begin() + std::min<size_t>(samples.size(), 8000));
        keepFuzzSeed("ltc", QByteArray(reinterpret_cast<const char *>(head.data()),
                                       qsizetype(head.size() * sizeof(float))));
    }
    LtcDecoder d(c.sampleRate);
    const auto got = decodeAll(d, samples);
    expectFrameByFrame(got, framesFrom(start, 40, c.fps, c.dropFrame), 37, what);
    EXPECT_EQ(d.fps(), c.fps) << what;
    EXPECT_EQ(d.dropFrame(), c.dropFrame) << what;
    EXPECT_EQ(d.state(), 2) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LtcRateTable,
    ::testing::Values(
        RateCase{25, false, 48000, 1.0, 1, 0.8}, RateCase{24, false, 48000, 1.0, 1, 0.8},
        RateCase{30, false, 48000, 1.0, 1, 0.8}, RateCase{30, true, 48000, 1.0, 1, 0.8},
        RateCase{25, false, 44100, 1.0, -1, 0.8}, RateCase{30, true, 44100, 1.0, 1, 0.3},
        RateCase{24, false, 96000, 1.0, -1, 0.8}, RateCase{25, false, 96000, 1.0, 1, 0.1},
        RateCase{25, false, 48000, 1.03, 1, 0.8}, RateCase{25, false, 48000, 0.985, -1, 0.8},
        RateCase{24, false, 48000, 1.01, 1, 0.5}, RateCase{30, false, 48000, 0.99, 1, 0.8},
        RateCase{30, true, 48000, 1.01, -1, 0.8}, RateCase{25, false, 32000, 1.0, 1, 0.8}));

TEST(LtcDecoder, BitPeriodSettlesNearTheRate)
{
    struct Row {
        int fps;
        double period;
    } rows[] = {{25, 24.0}, {24, 25.0}, {30, 20.0}};
    for (const Row &r : rows) {
        LtcSynthOptions o;
        o.fps = r.fps;
        TimecodeFields t{1, 0, 0, 0};
        int pol = 1;
        std::vector<float> samples;
        synthLtcSamples(samples, t, 30, o, pol);
        LtcDecoder d(48000);
        decodeAll(d, samples);
        EXPECT_NEAR(d.bitPeriod(), r.period, 0.5) << r.fps;
        EXPECT_EQ(d.fps(), r.fps);
    }
}

TEST(LtcDecoder, DropFrameMinuteStartIsSixtyPointZeroSix)
{
    LtcSynthOptions o;
    o.fps = 30;
    o.dropFrame = true;
    TimecodeFields t{0, 0, 59, 25};
    int pol = 1;
    std::vector<float> samples;
    // A frame is read when the next one begins: two more follow the minute's first.
    synthLtcSamples(samples, t, 8, o, pol);
    LtcDecoder d(48000);
    const auto got = decodeAll(d, samples);
    bool seen = false;
    for (const Published &p : got) {
        if (p.packed == packTimecode({0, 1, 0, 2})) {
            seen = true;
            EXPECT_NEAR(p.seconds, 60.06, 1e-9);
        }
    }
    EXPECT_TRUE(seen);
}

TEST(LtcDecoder, StrayFrameNeverMovesTheTimeButARealJumpIsTakenOnItsSecondFrame)
{
    LtcSynthOptions o;
    int pol = 1;
    TimecodeFields a{10, 0, 0, 0};
    std::vector<float> samples;
    synthLtcSamples(samples, a, 20, o, pol);
    LtcDecoder d(48000);
    decodeAll(d, samples);
    ASSERT_EQ(d.packed(), packTimecode({10, 0, 0, 18}));

    // One corrupted frame claiming a time 10 s away, then the tape goes on.
    TimecodeFields stray{10, 0, 10, 0};
    std::vector<float> more;
    synthLtcSamples(more, stray, 1, o, pol);
    synthLtcSamples(more, a, 10, o, pol);
    std::vector<Published> got = decodeAll(d, more);
    for (const Published &p : got)
        EXPECT_LT(p.seconds, 36005.0) << qPrintable(timecodeText(p.packed));

    // A cut to another place on the tape: its first frame is only a candidate, its second is
    // taken over.
    TimecodeFields jump{11, 30, 0, 0};
    std::vector<float> cut;
    synthLtcSamples(cut, jump, 4, o, pol);
    got = decodeAll(d, cut);
    QStringList after;
    for (const Published &p : got) {
        if (p.seconds > 40000)
            after.append(timecodeText(p.packed));
    }
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.front(), QStringLiteral("11:30:00:01"));
}

TEST(LtcDecoder, AfterHalfASecondWithoutFramesTheNextIsTakenAtOnce)
{
    LtcSynthOptions o;
    int pol = 1;
    TimecodeFields a{10, 0, 0, 0};
    std::vector<float> samples;
    synthLtcSamples(samples, a, 10, o, pol);
    samples.insert(samples.end(), 48000 * 6 / 10, 0.0f);
    LtcDecoder d(48000);
    decodeAll(d, samples);
    TimecodeFields far{3, 0, 0, 0};
    std::vector<float> more;
    synthLtcSamples(more, far, 2, o, pol);
    const auto got = decodeAll(d, more);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(timecodeText(got.front().packed), QStringLiteral("03:00:00:00"));
}

TEST(LtcDecoder, LockFallsToFreewheelAndThenToNothing)
{
    LtcSynthOptions o;
    int pol = 1;
    TimecodeFields a{10, 0, 0, 0};
    std::vector<float> samples;
    synthLtcSamples(samples, a, 10, o, pol);
    LtcDecoder d(48000);
    decodeAll(d, samples);
    EXPECT_EQ(d.state(), 2);
    for (int i = 0; i < 48000 * 15 / 100; ++i)
        d.feed(0.0f);
    EXPECT_EQ(d.state(), 1) << "0.15 s of silence";
    for (int i = 0; i < 48000 * 15 / 100; ++i)
        d.feed(0.0f);
    EXPECT_EQ(d.state(), 0) << "0.3 s of silence";

    // Signal without valid frames (a tone) keeps freewheel up to a second.
    LtcDecoder t(48000);
    decodeAll(t, samples);
    for (int i = 0; i < 48000 * 5 / 10; ++i)
        t.feed(std::sin(i * 0.05f) * 0.8f);
    EXPECT_EQ(t.state(), 1) << "0.5 s of a tone";
    for (int i = 0; i < 48000 * 6 / 10; ++i)
        t.feed(std::sin(i * 0.05f) * 0.8f);
    EXPECT_EQ(t.state(), 0) << "1.1 s of a tone";
}

TEST(LtcDecoder, NoiseAndGainStillLock)
{
    LtcSynthOptions o;
    o.amplitude = 0.2;
    int pol = 1;
    TimecodeFields a{5, 4, 3, 2};
    std::vector<float> samples;
    synthLtcSamples(samples, a, 30, o, pol);
    uint32_t seed = 12345;
    for (float &x : samples) {
        seed = seed * 1664525u + 1013904223u;
        x += (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.06f;
    }
    LtcDecoder d(48000);
    const auto got = decodeAll(d, samples, 3.0f);
    expectFrameByFrame(got, framesFrom({5, 4, 3, 2}, 30, 25, false), 27, "noise");
}

#ifdef ZM_TEST_HAVE_LIBLTC
struct LibLtcCase {
    double fps;
    LTC_TV_STANDARD standard;
    int ourFps;
    bool dropFrame;
    bool invert;
};

class LibLtcCrossCheck : public ::testing::TestWithParam<LibLtcCase>
{
};

// Audio encoded by libltc (band-limited edges, level changes along the way) decodes to the frames
// libltc put in, frame by frame.
TEST_P(LibLtcCrossCheck, AgreesFrameByFrame)
{
    const LibLtcCase &c = GetParam();
    const int rate = 48000;
    LTCEncoder *enc = ltc_encoder_create(rate, c.fps, c.standard, 0);
    ASSERT_NE(enc, nullptr);
    SMPTETimecode st{};
    st.hours = 1;
    st.mins = 9;
    st.secs = 59;
    st.frame = 20;
    ltc_encoder_set_timecode(enc, &st);
    std::vector<float> samples;
    std::vector<uint32_t> sent;
    uint32_t seed = 99;
    for (int f = 0; f < 50; ++f) {
        // Level changes along the way, as a fader on the sending desk would make them.
        ltc_encoder_set_volume(enc, f < 15 ? -3.0 : f < 30 ? -9.0 : -6.0 - (f - 30) * 0.3);
        SMPTETimecode now{};
        ltc_encoder_get_timecode(enc, &now);
        sent.push_back(packTimecode({now.hours, now.mins, now.secs, now.frame}));
        ltc_encoder_encode_frame(enc);
        ltcsnd_sample_t *buf = nullptr;
        const int n = ltc_encoder_get_bufferptr(enc, &buf, 1);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.02f;
            const float x = (float(buf[i]) - 128.0f) / 127.0f;
            samples.push_back((c.invert ? -x : x) + noise);
        }
        ltc_encoder_inc_timecode(enc);
    }
    ltc_encoder_free(enc);

    LtcDecoder d(rate);
    const auto got = decodeAll(d, samples);
    expectFrameByFrame(got, sent, 47, "libltc " + std::to_string(c.fps));
    EXPECT_EQ(d.fps(), c.ourFps);
    EXPECT_EQ(d.dropFrame(), c.dropFrame);
}

INSTANTIATE_TEST_SUITE_P(Rates, LibLtcCrossCheck,
                         ::testing::Values(LibLtcCase{24, LTC_TV_FILM_24, 24, false, false},
                                           LibLtcCase{25, LTC_TV_625_50, 25, false, true},
                                           LibLtcCase{30, LTC_TV_1125_60, 30, false, false},
                                           LibLtcCase{30000.0 / 1001.0, LTC_TV_525_60, 30, true,
                                                      true}));

// Our synthesiser's audio reads back through libltc's decoder as the frames we wrote.
TEST(LtcSynth, LibLtcReadsOurFrames)
{
    LtcSynthOptions o;
    o.fps = 30;
    o.dropFrame = true;
    TimecodeFields t{0, 0, 59, 20};
    int pol = 1;
    std::vector<float> samples;
    synthLtcSamples(samples, t, 30, o, pol);
    LTCDecoder *dec = ltc_decoder_create(48000 * 1001 / 30000, 32);
    ltc_decoder_write_float(dec, samples.data(), samples.size(), 0);
    LTCFrameExt frame;
    std::vector<uint32_t> got;
    while (ltc_decoder_read(dec, &frame)) {
        SMPTETimecode st;
        ltc_frame_to_time(&st, &frame.ltc, 0);
        got.push_back(packTimecode({st.hours, st.mins, st.secs, st.frame}));
        EXPECT_EQ(frame.ltc.dfbit, 1u);
    }
    ltc_decoder_free(dec);
    const auto sent = framesFrom({0, 0, 59, 20}, 30, 30, true);
    ASSERT_GE(got.size(), 28u);
    auto it = std::find(sent.begin(), sent.end(), got.front());
    ASSERT_NE(it, sent.end());
    for (uint32_t g : got)
        EXPECT_EQ(timecodeText(g), timecodeText(*it++));
}
#endif

} // namespace
