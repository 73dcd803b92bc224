#include "diagnostics/selftest.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{

struct SeamRun {
    const char *label;
    bool restart;
};

constexpr SeamRun seamRuns[] = {{"LOOP (file loops by itself)", false},
                                {"RESTART (cue repeats: seek 0)", true}};

// Plays the file in real time for `seconds` and prints the gaps between new frames.
void measureSeamRun(const QString &path, int seconds, const SeamRun &run)
{
    VideoDecoder decoder;
    decoder.open(path);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 500 && !decoder.latestFrameInfo(w, h, seq); ++i)
        sleepMs(10);
    const double dur = decoder.duration();
    const double fd = decoder.frameDuration() > 0.001 ? decoder.frameDuration() : 0.04;
    decoder.setLoop(true);
    decoder.setTime(0);
    decoder.setWarming(false);
    for (int i = 0; i < 300 && !decoder.hasFrameNear(0); ++i)
        sleepMs(5);

    QElapsedTimer timer;
    timer.start();
    qint64 previousNew = 0;
    int previousSeq = -1;
    qint64 worst = 0;
    qint64 worstSeam = 0;
    qint64 worstElsewhere = 0;
    int over100 = 0;
    double cueOffset = 0;
    qint64 lastRestart = 0;
    for (int m = 0;; ++m) {
        const qint64 tickMs = qint64(m * fd * 1000);
        if (tickMs > qint64(seconds) * 1000)
            break;
        while (timer.elapsed() < tickMs)
            sleepMs(1);
        double t = m * fd + fd * 0.25;
        if (run.restart) {
            if (dur > 0.1 && t - cueOffset >= dur - 0.000001) {
                decoder.setTime(0);
                lastRestart = timer.elapsed();
                cueOffset = t;
            }
            t -= cueOffset;
        }
        decoder.setTime(t);
        int fw = 0, fh = 0, fseq = 0;
        if (!decoder.frameInfoAt(t, fw, fh, fseq) || fseq == previousSeq)
            continue;
        const qint64 u = timer.elapsed();
        if (previousSeq >= 0) {
            const qint64 gap = u - previousNew;
            worst = std::max(worst, gap);
            bool atSeam = false;
            if (run.restart) {
                atSeam = lastRestart > 0 && u - lastRestart < 400;
            } else {
                const double p = dur > 0.1 ? std::fmod(t, dur) : t;
                atSeam = p < 0.3 || p > dur - 0.1;
            }
            if (atSeam)
                worstSeam = std::max(worstSeam, gap);
            else
                worstElsewhere = std::max(worstElsewhere, gap);
            if (gap > 100)
                ++over100;
        }
        previousSeq = fseq;
        previousNew = u;
    }
    decoder.close();
    qInfo("[seamtest] %s %s (%dx%d, %.2f s): worst gap %lld ms · at the seam/restart %lld ms · "
          "elsewhere %lld ms · gaps >100 ms: %d",
          run.label, qUtf8Printable(QFileInfo(path).fileName()), w, h, dur,
          static_cast<long long>(worst), static_cast<long long>(worstSeam),
          static_cast<long long>(worstElsewhere), over100);
}

} // namespace

// Measures the gaps between new frames at a file's own loop seam and at a cue restart.
int zmRunSeamTest(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--seamtest"));
    if (at < 0 || at + 1 >= args.size()) {
        qInfo("[seamtest] usage: --seamtest <file> [seconds]");
        return 1;
    }
    const QString path = args.at(at + 1);
    int seconds = 30;
    if (at + 2 < args.size())
        seconds = std::clamp(args.at(at + 2).toInt(), 5, 120);
    for (const SeamRun &run : seamRuns)
        measureSeamRun(path, seconds, run);
    return 0;
}

ZM_SELF_TEST(zmRunSeamTest);
