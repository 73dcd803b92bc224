#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"
#include "services/sharelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

namespace
{

const char *const loopOk = "[looptest]   ok: %s";
const char *const loopFail = "[looptest] FAIL: %s";

int framesForSeconds(double seconds)
{
    return int(seconds * 25 + 0.5);
}

// A clip whose bar sweeps once across the picture per lap, `seconds` long at 25 fps.
QString makeLoopClip(const QTemporaryDir &dir, const QString &ffmpeg, double seconds, bool hap)
{
    const int n = framesForSeconds(seconds);
    const QString folder =
        dir.filePath(QStringLiteral("f%1%2").arg(n).arg(hap ? QStringLiteral("h") : QString()));
    if (!writeBarPictures(folder, n, 320, 180, 24, [n](int i) { return 320 * i / n; }))
        return {};
    const QString out = dir.filePath(
        QStringLiteral("loop_%1%2.mov").arg(n).arg(hap ? QStringLiteral("_hap") : QString()));
    return encodeNumberedPictures(ffmpeg, folder, 25,
                                  hap ? TestClipCodec::Hap : TestClipCodec::H264, 0, out);
}

bool waitForFirstFrame(VideoDecoder &decoder, int &w, int &h, int &seq)
{
    for (int i = 0; i < 400; ++i) {
        if (decoder.latestFrameInfo(w, h, seq))
            return true;
        sleepMs(10);
    }
    return false;
}

// Picks frames at the clip's own rate, lap after lap, and counts the distinct frames per lap.
bool measureLoopLaps(const QString &path, double seconds, QList<int> &counts, int &nothing)
{
    VideoDecoder decoder;
    decoder.open(path);
    int w = 0, h = 0, seq = 0;
    waitForFirstFrame(decoder, w, h, seq);
    if (w <= 0) {
        decoder.close();
        return false;
    }
    decoder.setLoop(true);
    decoder.setWarming(false);
    const double fd = decoder.frameDuration() > 0.001 ? decoder.frameDuration() : 0.04;
    qInfo("[looptest]   opened %s: %dx%d · duration %.3f · frame %.4f",
          qUtf8Printable(QFileInfo(path).fileName()), w, h, decoder.duration(),
          decoder.frameDuration());

    counts.clear();
    nothing = 0;
    QElapsedTimer timer;
    timer.start();
    const int laps = seconds <= 3 ? 3 : 2;
    for (int lap = 0; lap < laps; ++lap) {
        QSet<int> seen;
        for (double s = 0; s < seconds - 0.000001; s += fd) {
            const double at = lap * seconds + s;
            while (timer.elapsed() < qint64(at * 1000))
                sleepMs(1);
            if (decoder.frameInfoAt(at, w, h, seq))
                seen.insert(seq);
            else
                ++nothing;
        }
        counts.append(int(seen.size()));
    }
    while (counts.size() < 3)
        counts.append(counts.isEmpty() ? 0 : counts.last());
    decoder.close();
    return true;
}

// An open for writing that honours the playing file's lock, as a re-render or a copy would.
bool canOpenForWriting(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.close();
    return !ShareLock::blocksReplace(path);
}

struct LoopCase {
    const char *label;
    double seconds;
    bool hap;
};

constexpr LoopCase loopCases[] = {
    {"1 s", 1, false},
    {"2 s", 2, false},
    {"5 s (control)", 5, false},
    {"1 s HAP", 1, true},
};

} // namespace

// A looping clip keeps delivering new frames lap after lap, and a playing file is locked
// against writing until its decoder stops.
int zmRunLoopTest()
{
    int failures = 0;
    const ClaimPrinter claim(loopOk, loopFail, failures);
    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[looptest] FAIL: %s - cannot make the test clips", ffmpegMissingSentence);
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        claim(false, QStringLiteral("setup: a temporary folder for the test clips"));
        return reportVerdict("[looptest] LOOPTEST %s (%d failures)", failures);
    }

    for (const LoopCase &c : loopCases) {
        const QString path = makeLoopClip(dir, ffmpeg, c.seconds, c.hap);
        if (path.isEmpty()) {
            qInfo("[looptest] FAIL: could not make the %s test clip", c.label);
            ++failures;
            continue;
        }
        QList<int> counts;
        int nothing = 0;
        if (!measureLoopLaps(path, c.seconds, counts, nothing) || counts.size() != 3) {
            qInfo("[looptest] FAIL: the %s clip did not open", c.label);
            ++failures;
            continue;
        }
        const int n = framesForSeconds(c.seconds);
        qInfo("[looptest]   %s: distinct frames per loop  %d / %d / %d  (of %d) · picks with "
              "nothing to show: %d",
              c.label, counts[0], counts[1], counts[2], n, nothing);
        claim(counts[0] >= n / 2, QStringLiteral("setup: the first loop of the clip really plays"));
        claim(counts[1] >= counts[0] / 2 && counts[2] >= counts[0] / 2,
              QStringLiteral("a clip on LOOP keeps playing after the seam (the loops after the "
                             "first are as rich as the first)"));
    }

    for (const bool hap : {true, false}) {
        const QString path = makeLoopClip(dir, ffmpeg, 1, hap);
        if (path.isEmpty()) {
            qInfo("[looptest] FAIL: could not make the write-lock test clip");
            ++failures;
            continue;
        }
        int w = 0, h = 0, seq = 0;
        bool writableWhilePlaying = false;
        {
            VideoDecoder decoder;
            decoder.open(path);
            waitForFirstFrame(decoder, w, h, seq);
            writableWhilePlaying = canOpenForWriting(path);
            decoder.close();
        }
        const bool writableAfterStop = canOpenForWriting(path);
        qInfo("[looptest]   write lock (%s): frame %dx%d · writable while playing %d (exp 0) · "
              "writable after stop %d (exp 1)",
              hap ? "HAP" : "H.264", w, h, int(writableWhilePlaying), int(writableAfterStop));
        claim(w > 0, QStringLiteral("setup: the write-lock clip really plays"));
        claim(!writableWhilePlaying,
              QStringLiteral("a file that is playing cannot be opened for writing - a re-render "
                             "or a copy gets 'file in use'"));
        claim(writableAfterStop,
              QStringLiteral("...and once it stops playing it can be written again"));
    }

    return reportVerdict("[looptest] LOOPTEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunLoopTest);
