#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "media/audiodeckplan.h"
#include "media/audiodelayline.h"

#include <vector>

// The lip-sync delay line with synthetic impulses, and the rule that decides which layer
// sources open for sound. Needs no audio device.
int zmRunDelayTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("delaytest"), failures);
    const auto line = [](int rate, int channels, int ceilingMs, int delayMs) {
        AudioDelayLine d;
        d.setup(rate, channels, ceilingMs);
        d.setDelayMs(delayMs);
        return d;
    };

    {
        AudioDelayLine d = line(48000, 2, 500, 100);
        std::vector<float> buf(48000 * 2, 0.0f);
        buf[0] = buf[1] = 1.0f;
        d.process(buf.data(), 48000);
        claim(buf[0] == 0.0f,
              QStringLiteral(
                  "the impulse is no longer at the start - the line really holds it back"));
        claim(buf[4800 * 2] == 1.0f,
              QStringLiteral("the impulse comes out exactly 4800 frames later (100 ms at 48 kHz)"));
        claim(buf[4799 * 2] == 0.0f && buf[4801 * 2] == 0.0f,
              QStringLiteral("...and nowhere else - the delay is exact, not approximate"));
    }
    {
        AudioDelayLine d = line(48000, 2, 500, 0);
        std::vector<float> buf(64 * 2, 0.0f);
        buf[0] = 0.5f;
        d.process(buf.data(), 64);
        claim(buf[0] == 0.5f, QStringLiteral("zero delay passes the signal through untouched"));
    }
    {
        AudioDelayLine d = line(48000, 2, 500, 10);
        std::vector<float> buf(2000 * 2, 0.0f);
        buf[0] = 1.0f;
        d.process(buf.data(), 2000);
        claim(buf[480 * 2] == 1.0f && buf[480 * 2 + 1] == 0.0f,
              QStringLiteral("a left-only impulse comes out left-only - channels are not swapped"));
    }
    {
        AudioDelayLine d = line(48000, 2, 200, 0);
        d.setDelayMs(5000);
        claim(d.delayMs() == 200,
              QStringLiteral("a delay above the ceiling is clamped to the ceiling, not accepted "
                             "blindly"));
        d.setDelayMs(-50);
        claim(d.delayMs() == 0, QStringLiteral("a negative delay is clamped to zero"));
    }
    {
        AudioDelayLine d = line(48000, 2, 50, 50);
        std::vector<float> block(1000 * 2, 0.0f);
        block[0] = block[1] = 1.0f;
        d.process(block.data(), 1000);
        std::fill(block.begin(), block.end(), 0.0f);
        d.process(block.data(), 1000);
        std::fill(block.begin(), block.end(), 0.0f);
        d.process(block.data(), 1000);
        claim(block[400 * 2] == 1.0f,
              QStringLiteral("the impulse survives three blocks and wraps the ring correctly "
                             "(2400 frames across 3x1000)"));
    }
    {
        AudioDelayLine d = line(1000, 1, 10, 2);
        float first[4] = {1, 2, 3, 4};
        d.process(first, 4);
        d.setDelayMs(0);
        float paused[2] = {8, 9};
        d.process(paused, 2);
        d.setDelayMs(2);
        float out[3] = {5, 6, 7};
        d.process(out, 3);
        qInfo("[delaytest]   L73 re-enable: out %.0f %.0f %.0f", double(out[0]), double(out[1]),
              double(out[2]));
        claim(out[0] == 0.0f && out[1] == 0.0f && out[2] == 5.0f,
              QStringLiteral("re-enabling the delay starts from silence, not from samples left "
                             "over from before it was switched off"));
    }
    {
        bool none = true;
        for (const char *s : {"solid://#ffffff", "decklink://0", "ndi://STUDIO (Cam 1)", ""})
            none = none && !isAudioFileSource(QString::fromUtf8(s));
        claim(none, QStringLiteral("audio does not try to open generated or live sources "
                                   "(solid://, decklink://, ndi://)"));
        bool all = true;
        for (const char *s :
             {"F:/show/media/song.mp3", "media/song.wav", "file:///F:/show/media/a.mov"})
            all = all && isAudioFileSource(QString::fromUtf8(s));
        claim(all, QStringLiteral("the negative half: real files - absolute, relative, file:/// - "
                                  "are still opened for sound"));
    }
    qInfo("[delaytest] DELAYTEST: %s (%d failed)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunDelayTest);
