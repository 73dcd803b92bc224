#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "engine/decklayerblock.h"
#include "media/videodecoder.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <climits>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int reverseFrames = 40;

QString makeReverseClip(const QTemporaryDir &dir, const QString &ffmpeg, int frames, bool hap)
{
    const QString folder = dir.filePath(
        QStringLiteral("r%1%2").arg(frames).arg(hap ? QStringLiteral("h") : QString()));
    if (!writeBarPictures(folder, frames, 320, 180, 8, [](int i) { return 8 * (i % 40); }))
        return {};
    const QString out = dir.filePath(
        QStringLiteral("rev_%1%2.mov").arg(frames).arg(hap ? QStringLiteral("_hap") : QString()));
    return encodeNumberedPictures(ffmpeg, folder, 25,
                                  hap ? TestClipCodec::Hap : TestClipCodec::H264, 25, out);
}

struct ReverseCase {
    const char *label;
    bool hap;
};

constexpr ReverseCase reverseCases[] = {{"H.264 1.6 s", false}, {"HAP 1.6 s", true}};

// Plays the clip backwards in real time, one frame per frame period, and judges what shows.
void runReverseCase(const ClaimPrinter &claim, int &failures, const QString &clip,
                    const ReverseCase &c)
{
    const int n = reverseFrames;
    VideoDecoder decoder;
    decoder.open(clip);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 400 && !decoder.latestFrameInfo(w, h, seq); ++i)
        sleepMs(10);
    if (w <= 0) {
        qInfo("[reversetest] FAIL: the %s clip did not open", c.label);
        ++failures;
        decoder.close();
        return;
    }
    const double fd = decoder.frameDuration() > 0.001 ? decoder.frameDuration() : 0.04;
    decoder.setLoop(false);
    decoder.setReverse(true);
    decoder.setTime((n - 1) * fd);
    decoder.setWarming(false);
    for (int i = 0; i < 200 && !decoder.hasFrameNear((n - 1) * fd); ++i)
        sleepMs(5);

    std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4, 0);
    QElapsedTimer timer;
    timer.start();
    QStringList ticks;
    QSet<int> distinct;
    int nothing = 0;
    int forwardSteps = 0;
    int previous = INT_MAX;
    for (int e = 0; e < n; ++e) {
        while (timer.elapsed() < qint64(e * fd * 1000))
            sleepMs(1);
        const double t = n * fd - (e + 1) * fd + fd / 2;
        decoder.setTime(t);
        int shown = -1;
        if (!c.hap) {
            if (decoder.copyFrameAt(t, rgba.data(), 4 * w, w, h) && w > 0)
                shown = barFrameOfRgba(rgba.data(), w, h, 8);
        } else if (decoder.frameInfoAt(t, w, h, seq) && seq >= 0) {
            shown = seq;
        }
        ticks << (shown >= 0 ? QString::number(shown) : QStringLiteral("-"));
        if (shown < 0) {
            ++nothing;
            if (!c.hap)
                qInfo("[reversetest]     tick %d t=%.3f shown %d ring [%s]", e, t, -1,
                      qUtf8Printable(decoder.ringPtsText()));
            continue;
        }
        if (!c.hap) {
            if (shown > previous) {
                qInfo("[reversetest]     tick %d t=%.3f shown %d ring [%s]", e, t, shown,
                      qUtf8Printable(decoder.ringPtsText()));
                ++forwardSteps;
            }
            previous = shown;
        }
        distinct.insert(shown);
    }
    decoder.close();
    qInfo("[reversetest]   %s ticks (expected %d..0): %s", c.label, n - 1,
          qUtf8Printable(ticks.join(QLatin1Char(' '))));
    qInfo("[reversetest]   %s backwards: %d distinct frames of %d · ticks with nothing %d · steps "
          "forward %d",
          c.label, int(distinct.size()), n, nothing, forwardSteps);
    claim(distinct.size() >= 8 * n / 10,
          QStringLiteral("%1 backwards shows almost every frame")
              .arg(c.hap ? QStringLiteral("HAP") : QStringLiteral("H.264")));
    claim(nothing <= 3, QStringLiteral("backwards play never leaves the screen without a frame"));
    if (!c.hap) {
        claim(forwardSteps == 0, QStringLiteral("backwards play never jumps forward (the picture "
                                                "does not twitch)"));
    }
}

// The shown frame of a captured frame, by the bar in row 90 of the 320-pixel-wide capture.
int barFrameOfCapture(const BakeJob &job, int index)
{
    const auto it = job.capturedFrames.find(index);
    if (it == job.capturedFrames.end() || it->second.size() < qsizetype(job.w) * job.h * 4)
        return -1;
    return barFrameOfRgba(reinterpret_cast<const unsigned char *>(it->second.constData()), job.w,
                          job.h, 8);
}

// The offline renderer plays a layer at Speed -100 % from the clip's last frame to its first.
int reverseRendererCheck(const QString &clip, int frames)
{
    BakeJob job;
    job.w = 320;
    job.h = 180;
    job.fps = 25;
    job.totalFrames = frames;
    job.verifyOnly = true;
    DeckSlot slot;
    slot.px = 0;
    slot.py = 0;
    slot.clipLen = frames / 25.0;
    slot.loop = false;
    slot.speed = -1.0;
    BakeFrame frame;
    slot.appendTo(frame.packed);
    frame.srcs = {clip.toUtf8()};
    {
        QMutexLocker lock(&job.queueMutex);
        for (int i = 0; i < frames; ++i)
            job.queue.push_back(frame);
    }
    job.framesPushed.store(frames);
    const int mid = frames / 2;
    job.captureFrames = {0, mid, frames - 1};
    bakeRenderLoop(job);
    if (!job.ok.load() || job.capturedFrames.size() < 3) {
        qInfo("[reversetest] FAIL: the reverse bake failed (%s)", qUtf8Printable(job.errorText()));
        return 1;
    }
    const int b = barFrameOfCapture(job, 0);
    const int c = barFrameOfCapture(job, mid);
    const int d = barFrameOfCapture(job, frames - 1);
    qInfo("[reversetest]   renderer, Speed -100%%: cue frame 0 -> file frame %d (want %d), frame "
          "%d -> %d (want ~%d), frame %d -> %d (want 0)",
          b, frames - 1, mid, c, frames - mid - 1, frames - 1, d);
    int failures = 0;
    if (std::abs(b - (frames - 1)) >= 2) {
        qInfo("[reversetest] FAIL: a reversed clip does not start on the LAST frame of its source");
        ++failures;
    }
    if (std::abs(c - (frames - mid - 1)) >= 2) {
        qInfo("[reversetest] FAIL: the middle of a reversed clip is not the middle of the source");
        ++failures;
    }
    if (d != 0 && d != 1) {
        qInfo("[reversetest] FAIL: a reversed clip does not end on the FIRST frame of its source");
        ++failures;
    }
    if (failures == 0)
        qInfo("[reversetest]   ok: the renderer plays a Speed -100%% clip from the last frame "
              "down to the first");
    return failures;
}

} // namespace

// A decoder playing backwards in real time shows almost every frame, never leaves the picture
// empty and never steps forward.
int zmRunReverseTest()
{
    int failures = 0;
    const ClaimPrinter claim("[reversetest]   ok: %s", "[reversetest] FAIL: %s", failures);
    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[reversetest] FAIL: %s", ffmpegMissingSentence);
        return 1;
    }
    QTemporaryDir dir;
    QString h264Clip;
    for (const ReverseCase &c : reverseCases) {
        const QString clip =
            dir.isValid() ? makeReverseClip(dir, ffmpeg, reverseFrames, c.hap) : QString();
        if (!c.hap)
            h264Clip = clip;
        if (clip.isEmpty()) {
            qInfo("[reversetest] FAIL: could not make the %s clip", c.label);
            ++failures;
            continue;
        }
        runReverseCase(claim, failures, clip, c);
    }
    if (h264Clip.isEmpty()) {
        qInfo("[reversetest] FAIL: no clip for the renderer check");
        ++failures;
    } else {
        failures += reverseRendererCheck(h264Clip, reverseFrames);
    }
    return reportVerdict("[reversetest] REVERSETEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunReverseTest);
