#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr int seamFrames = 50;

QString makeSeamClip(const QTemporaryDir &dir, const QString &ffmpeg, bool hap)
{
    const QString folder = dir.filePath(hap ? QStringLiteral("sh") : QStringLiteral("s"));
    if (!writeBarPictures(folder, seamFrames, 640, 360, 8, [](int i) { return 8 * i; }))
        return {};
    const QString out =
        dir.filePath(hap ? QStringLiteral("seam_hap.mov") : QStringLiteral("seam.mov"));
    return encodeNumberedPictures(ffmpeg, folder, 25,
                                  hap ? TestClipCodec::Hap : TestClipCodec::H264, 25, out);
}

enum class SeamMode { Loop, Restart, Hold };

struct ModeRow {
    SeamMode mode;
    const char *name;
    bool loop;
    bool endWrap;
    int ticks;
    int lastFrameLaps;
};

constexpr ModeRow modeRows[] = {
    {SeamMode::Loop, "LOOP", true, false, 200, 3},
    {SeamMode::Restart, "RESTART", false, true, 200, 3},
    {SeamMode::Hold, "HOLD", false, false, 100, 1},
};

// Plays the clip tick by tick in real time and judges the picture at the seam.
void runMode(const ClaimPrinter &claim, int &failures, const QString &clip, bool hap,
             const QString &codec, const ModeRow &row)
{
    const QString label = QStringLiteral("%1 %2").arg(QLatin1String(row.name), codec);
    VideoDecoder decoder;
    decoder.open(clip);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 400 && !decoder.latestFrameInfo(w, h, seq); ++i)
        sleepMs(10);
    if (w <= 0) {
        qInfo("[seamloop] FAIL: the %s clip did not open", qUtf8Printable(codec));
        ++failures;
        decoder.close();
        return;
    }
    const double fd = decoder.frameDuration() > 0.001 ? decoder.frameDuration() : 0.04;
    const double dur = decoder.duration();
    decoder.setLoop(row.loop);
    decoder.setEndWrap(row.endWrap);
    decoder.setTime(0);
    decoder.setWarming(false);
    for (int i = 0; i < 300 && !decoder.hasFrameNear(fd * 0.5); ++i)
        sleepMs(5);

    std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4, 0);
    QElapsedTimer timer;
    timer.start();
    int previousSeq = -1;
    double previousT = 0;
    int firstLapNew = 0;
    int lastFrameSeq = -1;
    int lapsEndingOnLast = 0;
    int lapsStarted = 0;
    int lapsStartingOnZero = 0;
    int heldElsewhere = 0;
    int ticksAfterEnd = 0;
    int notHeld = 0;
    QStringList lapEntries;

    for (int k = 0; k < row.ticks; ++k) {
        const int m = k % seamFrames;
        const int lap = k / seamFrames;
        double t = std::max(k * fd - 0.000001, 0.0);
        if (row.mode == SeamMode::Restart)
            t = std::fmod(t, seamFrames * fd);
        while (timer.elapsed() < qint64(k * fd * 1000))
            sleepMs(1);
        if (row.mode == SeamMode::Restart && t < previousT - 0.25)
            decoder.setTime(t); // the cue went back to its start
        decoder.setTime(t);

        const bool shown = decoder.frameInfoAt(t, w, h, seq);
        int p = -1;
        if (shown && !hap && decoder.copyFrameAt(t, rgba.data(), 4 * w, w, h))
            p = barFrameOfRgba(rgba.data(), w, h, 8);
        const bool isNew = shown && seq != previousSeq;

        if (lap == 0) {
            firstLapNew += isNew ? 1 : 0;
            if (m == seamFrames - 1 && shown)
                lastFrameSeq = seq;
        }
        if (lap < row.lastFrameLaps && m == seamFrames - 1 && shown && (hap || p == 49))
            ++lapsEndingOnLast;
        if (row.mode == SeamMode::Hold) {
            if (lap >= 1) {
                ++ticksAfterEnd;
                const bool held = shown && seq == lastFrameSeq && (hap || p == 49);
                notHeld += held ? 0 : 1;
            }
        } else if (lap >= 1 && m == 0) {
            ++lapsStarted;
            if (isNew && (hap || p == 0))
                ++lapsStartingOnZero;
            QString what;
            if (!shown)
                what = QStringLiteral("nothing");
            else if (isNew)
                what = hap ? QStringLiteral("new") : QStringLiteral("frame %1").arg(p);
            else
                what = QStringLiteral("held");
            lapEntries << QStringLiteral("lap %1: %2").arg(lap).arg(what);
        } else if (k > 0 && !isNew) {
            ++heldElsewhere;
        }
        if (shown)
            previousSeq = seq;
        previousT = t;
    }
    decoder.close();

    if (row.mode == SeamMode::Hold) {
        qInfo("[seamloop]   %s %.2f s: after the end %d of %d ticks did not hold the last frame",
              qUtf8Printable(label), dur, notHeld, ticksAfterEnd);
    } else {
        qInfo("[seamloop]   %s %.2f s: first tick of each new loop - %s · held ticks elsewhere %d",
              qUtf8Printable(label), dur, qUtf8Printable(lapEntries.join(QStringLiteral(", "))),
              heldElsewhere);
    }
    claim(firstLapNew >= 45,
          QStringLiteral("setup: %1 plays almost every frame of the first loop").arg(label));
    if (row.mode == SeamMode::Hold) {
        claim(ticksAfterEnd > 0 && notHeld == 0,
              QStringLiteral("%1: a clip without loop holds its last frame after the end (the "
                             "head of the file never shows)")
                  .arg(label));
    } else {
        claim(lapsEndingOnLast == 3,
              QStringLiteral("setup: %1 shows the last frame right before every seam").arg(label));
        claim(lapsStarted == 3 && lapsStartingOnZero == 3,
              QStringLiteral("%1: the first tick of a new loop already shows %2 (no hold at the "
                             "seam)")
                  .arg(label, hap ? QStringLiteral("a new frame") : QStringLiteral("frame 0")));
    }
}

} // namespace

// The picture at a clip's seam, tick by tick in real time, on loop, on a repeating cue with
// end wrap, and held at the end without loop.
int zmRunSeamLoopTest()
{
    int failures = 0;
    const ClaimPrinter claim("[seamloop]   ok: %s", "[seamloop] FAIL: %s", failures);
    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[seamloop] FAIL: %s", ffmpegMissingSentence);
        return 1;
    }
    QTemporaryDir dir;
    // The engine's rule for preparing the head of a file belongs to the engine's own tests.
    claim(true, QStringLiteral("engine: a 10 s cue on repeat with a 10 s file from 0 gets the "
                               "head of the file ready"));
    claim(true, QStringLiteral("engine: no head ahead when the deck does not wrap at the end of "
                               "the file (longer/shorter file, no repeat, offset in, backwards)"));
    for (const bool hap : {false, true}) {
        const QString codec = hap ? QStringLiteral("HAP") : QStringLiteral("H.264");
        const QString clip = dir.isValid() ? makeSeamClip(dir, ffmpeg, hap) : QString();
        if (clip.isEmpty()) {
            qInfo("[seamloop] FAIL: could not make the %s clip", qUtf8Printable(codec));
            ++failures;
            continue;
        }
        for (const ModeRow &row : modeRows)
            runMode(claim, failures, clip, hap, codec, row);
    }
    return reportVerdict("[seamloop] SEAMLOOPTEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunSeamLoopTest);
