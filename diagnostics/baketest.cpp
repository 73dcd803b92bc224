#include "bake/bakeaudio.h"
#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/decklayerblock.h"
#include "media/mediaprobe.h"
#include "media/thumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

namespace
{

constexpr double fps = 25.0;
constexpr int frames = 10;

QVariantList oneClip(const QString &src, double len)
{
    return {QVariantMap{{"src", src}, {"start", 0.0}, {"len", len}, {"sourceIn", 0.0}}};
}

BakeFrame solidFrame(const QString &colour, int w, int h, double px, double py, double sx,
                     double sy)
{
    BakeFrame frame;
    QList<double> slot = defaultPackedLayers();
    slot[SlotPx] = px;
    slot[SlotPy] = py;
    slot[SlotSx] = sx;
    slot[SlotSy] = sy;
    slot[SlotFxIndex] = -1;
    Q_UNUSED(w);
    Q_UNUSED(h);
    frame.packed = slot;
    frame.srcs.append(QByteArrayLiteral("solid://#") + colour.toLatin1());
    return frame;
}

// Queues the frames the way the bake engine's feeder does and renders on this thread; the
// error text, empty on success.
QString runBake(BakeJob &job, const BakeFrame &frame, bool cancelFirst = false)
{
    job.fps = fps;
    job.totalFrames = frames;
    {
        QMutexLocker lock(&job.queueMutex);
        for (int i = 0; i < frames; ++i)
            job.queue.push_back(frame);
    }
    job.framesPushed.store(frames);
    if (cancelFirst)
        job.cancel.store(true);
    bakeRenderLoop(job);
    return job.errorText();
}

QString fileList(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name).join(QLatin1Char(','));
}

int green(const QImage &img, int x, int y, int fallback)
{
    return img.isNull() ? fallback : qGreen(img.pixel(x, y));
}

QString rgbAt(const QImage &img, int x, int y, int fallback)
{
    if (img.isNull())
        return QStringLiteral("%1,%1,%1").arg(fallback);
    const QRgb c = img.pixel(x, y);
    return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

int zmRunBakeTest(const QString &media)
{
    if (media.isEmpty() || !QFileInfo::exists(media)) {
        qInfo("[baketest] BAKETEST RED: a media file with audio is required (argument after "
              "--baketest)");
        return 1;
    }
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        qInfo("[baketest] BAKETEST RED: no temporary directory");
        return 1;
    }
    const QString dir = tmp.path();
    int failures = 0;
    const auto claim = [&failures](bool ok, const QString &sentence) {
        if (!ok) {
            ++failures;
            qInfo("[baketest] FAIL: %s", qUtf8Printable(sentence));
        }
    };

    QString err;
    const QString mix = dir + QStringLiteral("/mix.wav");
    const bool mixed = mixBakeAudio(oneClip(media, 2), 2, fps, mix, &err, nullptr);
    claim(mixed, QStringLiteral("audio mix worked"));
    if (!mixed) {
        qInfo("[baketest]   err: %s", qUtf8Printable(err));
    } else {
        claim(QFileInfo(mix).size() > 1044,
              QStringLiteral("the WAV is not empty (not just a header)"));
        MediaProbe probe;
        const QVariantMap meta = probe.probeMeta(mix);
        const QString info = meta.value(QStringLiteral("info")).toString();
        const double dur = meta.value(QStringLiteral("dur")).toDouble();
        qInfo("[baketest]   probe audio-only: %s | %.2fs", qUtf8Printable(info), dur);
        claim(info.contains(QLatin1String("kHz")) && info.contains(QLatin1String("00:02")),
              QStringLiteral("an audio-only file shows its length and sample rate in the bin (R8)"));
        claim(std::abs(dur - 2) < 0.1,
              QStringLiteral("an audio-only file reports its duration as a number (R8)"));
    }

    for (const double len : {2.0, 3.4, 0.5}) {
        const QString wav = dir + QStringLiteral("/grid_%1.wav").arg(len);
        if (!mixBakeAudio(oneClip(media, len), len, fps, wav, &err, nullptr)) {
            claim(false, QStringLiteral("mix for the frame grid"));
            continue;
        }
        const qint64 n = std::max<qint64>(1, qint64(std::round(len * fps)));
        const qint64 want = n * 1920;
        const qint64 got = (QFileInfo(wav).size() - 44) / 4;
        if (got != want)
            qInfo("[baketest]   len=%.2f: %d frames = %lld samples, in WAV %lld (drift %lld)", len,
                  int(n), static_cast<long long>(want), static_cast<long long>(got),
                  static_cast<long long>(got - want));
        claim(got == want,
              QStringLiteral("there is exactly as much audio as there are video frames"));
    }

    err.clear();
    const bool badOk = mixBakeAudio(oneClip(dir + QStringLiteral("/NO-SUCH.mov"), 1), 1, fps,
                                    dir + QStringLiteral("/bad.wav"), &err, nullptr);
    if (!err.isEmpty())
        qInfo("[baketest]   err: %s", qUtf8Printable(err));
    claim(!badOk && err.contains(QLatin1String("NO-SUCH.mov")),
          QStringLiteral("a file that does not exist -> refused, and the reason names the FILE"));

    claim(!mixBakeAudio(oneClip(media, 1), 0, fps, dir + QStringLiteral("/zero.wav"), &err, nullptr),
          QStringLiteral("zero duration -> refused, not an empty file"));

    const std::atomic<bool> cancelled{true};
    err.clear();
    const QString cancelWav = dir + QStringLiteral("/cancel.wav");
    const bool cancelOk = mixBakeAudio(oneClip(media, 2), 2, fps, cancelWav, &err, &cancelled);
    claim(!cancelOk && err == QLatin1String("cancelled") && !QFileInfo::exists(cancelWav),
          QStringLiteral("L85: a cancelled bake stops the audio mix (no WAV, the reason is "
                         "\"cancelled\")"));

    const QString encoder = ffmpegProgramPath();
    claim(!encoder.isEmpty(), QString::fromLatin1(ffmpegMissingSentence));

    MediaProbe probe;
    {
        BakeJob job;
        job.w = 128;
        job.h = 64;
        job.hapFmt = QStringLiteral("hap");
        job.encoderPath = encoder;
        job.outPath = dir + QStringLiteral("/bake-video.mov");
        const QString e =
            runBake(job, solidFrame(QStringLiteral("FF0055"), 128, 64, 64, 32, 128 * 100.0 / 1920,
                                    64 * 100.0 / 1080));
        if (!e.isEmpty())
            qInfo("[baketest]   bake err: %s", qUtf8Printable(e));
        claim(e.isEmpty(), QStringLiteral("a real bake through ffmpeg finishes without an error"));
        const qint64 size = QFileInfo(job.outPath).size();
        qInfo("[baketest]   baked %s -> %lld bytes", qUtf8Printable(QFileInfo(job.outPath).fileName()),
              static_cast<long long>(size));
        claim(size > 0, QStringLiteral("the baked file exists and is not empty"));
        const QString info = probe.probeInfo(job.outPath);
        const QString sz = probe.probeSize(job.outPath);
        const double dur = probe.probeDuration(job.outPath);
        qInfo("[baketest]   probe: %s | %s | %.2fs", qUtf8Printable(info), qUtf8Printable(sz), dur);
        claim(sz == QLatin1String("128x64"), QStringLiteral("the baked file has the size we asked for"));
        claim(info.contains(QLatin1String("hap"), Qt::CaseInsensitive),
              QStringLiteral("the video track really is HAP"));
        claim(std::abs(dur - frames / fps) < 0.06,
              QStringLiteral("the baked file is as long as the frames we pushed (10 @ 25 fps)"));
    }
    {
        BakeJob job;
        job.w = 128;
        job.h = 64;
        job.hapFmt = QStringLiteral("hap");
        job.encoderPath = encoder;
        job.outPath = dir + QStringLiteral("/bake-audio.mov");
        job.audioJobs = oneClip(media, 0.4);
        job.lenSec = 0.4;
        const QString e =
            runBake(job, solidFrame(QStringLiteral("22CC66"), 128, 64, 64, 32, 128 * 100.0 / 1920,
                                    64 * 100.0 / 1080));
        if (!e.isEmpty())
            qInfo("[baketest]   bake+audio err: %s", qUtf8Printable(e));
        claim(e.isEmpty(), QStringLiteral("a bake WITH audio finishes without an error (needs the "
                                          "pcm_s16le encoder)"));
        const QString info = probe.probeInfo(job.outPath);
        qInfo("[baketest]   probe+audio: %s", qUtf8Printable(info));
        claim(!info.isEmpty() && !info.contains(QLatin1String("no audio")),
              QStringLiteral("the baked file really carries the audio track, not just a silent "
                             "video"));
    }
    {
        BakeJob job;
        job.w = 300;
        job.h = 101;
        job.hapFmt = QStringLiteral("h264");
        job.encoderPath = encoder;
        job.outPath = dir + QStringLiteral("/bake-preview.mp4");
        const QString e =
            runBake(job, solidFrame(QStringLiteral("3366FF"), 300, 101, 150, 50.5,
                                    300 * 100.0 / 1920, 101 * 100.0 / 1080));
        if (!e.isEmpty())
            qInfo("[baketest]   preview err: %s", qUtf8Printable(e));
        claim(e.isEmpty(), QStringLiteral("the H.264 preview bake finishes without an error"));
        const QString info = probe.probeInfo(job.outPath);
        const QString sz = probe.probeSize(job.outPath);
        const qint64 size = QFileInfo(job.outPath).size();
        qInfo("[baketest]   preview: %s | %s | %lld bytes", qUtf8Printable(info),
              qUtf8Printable(sz), static_cast<long long>(size));
        claim(sz == QLatin1String("300x100"),
              QStringLiteral("the preview has EVEN sides (H.264 refuses odd ones)"));
        claim(info.contains(QLatin1String("h264"), Qt::CaseInsensitive),
              QStringLiteral("the preview really is H.264"));
        claim(size > 0, QStringLiteral("the preview file is not empty"));
    }

    const auto splitJob = [&](BakeJob &job, const QString &folder) {
        QDir().mkpath(folder);
        job.w = 128;
        job.h = 64;
        job.hapFmt = QStringLiteral("hap");
        job.encoderPath = encoder;
        job.outPath = folder;
        job.audioJobs = oneClip(media, 0.4);
        job.lenSec = 0.4;
        job.pieces = {BakePiece{folder + QStringLiteral("/CUE_LEFT.mov"), 0, 0, 64, 64, 64, 64},
                      BakePiece{folder + QStringLiteral("/CUE_RIGHT.mov"), 64, 0, 64, 64, 64, 64}};
        job.wavPath = folder + QStringLiteral("/CUE.wav");
        job.draftPath = folder + QStringLiteral("/CUE_DRAFT.mov");
        job.draftW = 64;
        job.draftH = 32;
    };
    // The solid covers the right half of the frame: a 64 x 64 square whose top-left corner
    // (the anchor) sits at 64, 0.
    const auto splitFrame = [] {
        return solidFrame(QStringLiteral("20C040"), 128, 64, 64, 0, 64 * 100.0 / 1920,
                          64 * 100.0 / 1080);
    };
    {
        BakeJob job;
        const QString folder = dir + QStringLiteral("/split");
        splitJob(job, folder);
        const QString e = runBake(job, splitFrame());
        if (!e.isEmpty())
            qInfo("[baketest]   split err: %s", qUtf8Printable(e));
        const QString files = fileList(folder);
        qInfo("[baketest]   split -> %s", qUtf8Printable(files));
        claim(e.isEmpty(), QStringLiteral("bake + split finishes without an error"));
        claim(files == QLatin1String("CUE.wav,CUE_DRAFT.mov,CUE_LEFT.mov,CUE_RIGHT.mov"),
              QStringLiteral("one pass gives the two pieces, the draft and the sound beside them - "
                             "no temporary WAV left"));

        const QImage draft = Thumbnails::decodeFrameImage(job.draftPath, 0.2);
        qInfo("[baketest]   draft: %dx%d, left (%s) right (%s)", draft.width(), draft.height(),
              qUtf8Printable(rgbAt(draft, 16, 16, 255)), qUtf8Printable(rgbAt(draft, 48, 16, 0)));
        claim(draft.size() == QSize(64, 32) && green(draft, 16, 16, 255) < 40 &&
                  green(draft, 48, 16, 0) > 150,
              QStringLiteral("the draft is the whole frame scaled down (64x32 of 128x64): empty left "
                             "half, the solid on the right"));

        const QImage left = Thumbnails::decodeFrameImage(job.pieces[0].path, 0.2);
        const QImage right = Thumbnails::decodeFrameImage(job.pieces[1].path, 0.2);
        qInfo("[baketest]   split pieces: left %dx%d (%s), right %dx%d (%s)", left.width(),
              left.height(), qUtf8Printable(rgbAt(left, 32, 32, 255)), right.width(),
              right.height(), qUtf8Printable(rgbAt(right, 32, 32, 0)));
        claim(left.size() == QSize(64, 64) && right.size() == QSize(64, 64),
              QStringLiteral("each piece has the size of its rectangle (64x64)"));
        const int rightRed = right.isNull() ? 0 : qRed(right.pixel(32, 32));
        claim(green(left, 32, 32, 255) < 40 && green(right, 32, 32, 0) > 150 && rightRed < 80,
              QStringLiteral("the left piece is the empty left half, the right one carries the "
                             "solid - the crop takes the right part of the frame"));
        const qint64 wavSize = QFileInfo(job.wavPath).size();
        claim(wavSize >= 76844 && wavSize <= 76847,
              QStringLiteral("the WAV beside the pieces holds exactly the frames' worth of sound"));
    }
    {
        BakeJob job;
        const QString folder = dir + QStringLiteral("/split-cancel");
        splitJob(job, folder);
        const QString e = runBake(job, splitFrame(), true);
        const QString files = fileList(folder);
        qInfo("[baketest]   cancelled split: err='%s', files: %s", qUtf8Printable(e),
              qUtf8Printable(files));
        claim(e == QLatin1String("cancelled") && files.isEmpty(),
              QStringLiteral("the negative half: a cancelled split leaves no piece, no draft and no "
                             "sound behind"));
    }

    qInfo("[baketest] BAKETEST %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunBakeTest);
