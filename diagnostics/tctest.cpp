#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "control/ltcreader.h"
#include "control/ltcsynth.h"
#include "control/mtcreader.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{

// Synthesises the frames at 48000 Hz and hands every sample to the reader's decoder.
void feedLtcFrames(LtcReader &reader, TimecodeFields &start, int fps, bool dropFrame, int frames,
                   int &polarity)
{
    std::vector<float> samples;
    samples.reserve(size_t(frames) * 2000);
    LtcSynthOptions o;
    o.fps = fps;
    o.dropFrame = dropFrame;
    o.sampleRate = 48000;
    synthLtcSamples(samples, start, frames, o, polarity);
    for (float x : samples)
        reader.feedLtcSample(x);
}

void feedMtc(MtcReader &reader, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        reader.handleShortMessage(uint32_t(b) * 256 + 0xF1);
}

} // namespace

int zmRunTcTest()
{
    LtcReader ltc;
    ltc.setSampleRate(48000);
    ltc.resetLtcDecoder();
    int polarity = 1;

    TimecodeFields l30{10, 0, 0, 0};
    feedLtcFrames(ltc, l30, 30, false, 75, polarity);
    const bool ltc30 = ltc.fps() == 30 && ltc.tc().left(2) == QLatin1String("10");

    TimecodeFields l25{1, 0, 0, 0};
    feedLtcFrames(ltc, l25, 25, false, 100, polarity);
    const bool ltcSwitch = ltc.fps() == 25;

    ltc.setSampleRate(48000);
    ltc.resetLtcDecoder();
    TimecodeFields ldf{0, 1, 0, 2};
    feedLtcFrames(ltc, ldf, 30, true, 60, polarity);
    const double expDf = timecodeSeconds({0, 1, 2, 0}, 30, true);
    const bool ltcDf = std::fabs(ltc.seconds() - expDf) < 0.002 && ltc.fps() == 30;

    MtcReader a;
    feedMtc(a, {0x44, 0x51, 0x6A, 0x72});
    const bool mtcMid = a.seconds() == 0 && a.state() == 0;
    feedMtc(a, {0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61, 0x72});
    const bool mtcFull =
        a.tc() == QLatin1String("01:00:00:04") && std::fabs(a.seconds() - 3600.16) < 0.002;

    MtcReader b;
    feedMtc(b, {0x02, 0x10, 0x20, 0x30, 0x41, 0x50, 0x60, 0x74});
    const double expMtcDf = 60.126733333333334;
    const bool mtcDf = std::fabs(b.seconds() - expMtcDf) < 0.002;

    MtcReader c, d, e;
    feedMtc(c, {0x0D, 0x11, 0x25, 0x30, 0x40, 0x50, 0x60, 0x70});
    feedMtc(d, {0x00, 0x10, 0x20, 0x30, 0x41, 0x50, 0x60, 0x74});
    feedMtc(e, {0x07, 0x11, 0x25, 0x30, 0x40, 0x50, 0x60, 0x70});
    const bool mtcRange = c.state() == 0 && d.state() == 0 && e.state() == 2;
    qInfo("[selftest] TCTEST L69: frame 29 @24 state %d, DF 00:01:00:00 state %d, frame 23 @24 "
          "state %d (want 0, "
          "0, 2)",
          c.state(), d.state(), e.state());

    const bool green = ltc30 && ltcSwitch && ltcDf && mtcMid && mtcFull && mtcDf && mtcRange;
    qInfo("[selftest] TCTEST: ltc30=%d ltcSwitch=%d ltcDf=%d mtcMid=%d mtcFull=%d mtcDf=%d "
          "mtcRange=%d -> %s",
          int(ltc30), int(ltcSwitch), int(ltcDf), int(mtcMid), int(mtcFull), int(mtcDf),
          int(mtcRange), green ? "GREEN" : "RED");
    if (!green) {
        qInfo("[selftest] TCTEST detail: ltc fps=%d tc=%s sec=%.4f (expDf=%.4f) \u00B7 mtc "
              "sec=%.4f tc=%s \u00B7 "
              "mtcDf sec=%.4f (exp=%.4f)",
              ltc.fps(), qUtf8Printable(ltc.tc()), ltc.seconds(), expDf, a.seconds(),
              qUtf8Printable(a.tc()), b.seconds(), expMtcDf);
    }
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunTcTest);
