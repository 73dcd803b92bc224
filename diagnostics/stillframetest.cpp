#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/thumbnails.h"
#include "services/fileio.h"

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>

namespace
{

int g_failures = 0;

void stillFrameCheck(bool holds, const QString &text)
{
    if (holds) {
        qInfo("[stillframe]   ok: %s", qUtf8Printable(text));
    } else {
        qInfo("[stillframe] FAIL: %s", qUtf8Printable(text));
        ++g_failures;
    }
}

QString makeStillClip(const QTemporaryDir &dir, const QString &frames, const QString &ffmpeg,
                      bool hap)
{
    const QString out =
        dir.filePath(hap ? QStringLiteral("clip_hap.mov") : QStringLiteral("clip_h264.mov"));
    // Only the output counts here, not the exit code.
    return encodeNumberedPictures(ffmpeg, frames, 25,
                                  hap ? TestClipCodec::Hap : TestClipCodec::H264, hap ? 0 : 25, out,
                                  false);
}

// The frame a still shows: the first pixel of the middle row that is the bar's yellow, scaled
// back to the 320-wide picture the bars were drawn on.
int barFrameOfImage(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const uchar *row = rgba.constScanLine(rgba.height() / 2);
    for (int x = 0; x < rgba.width(); ++x) {
        const uchar *p = row + size_t(x) * 4;
        if (p[0] > 160 && p[1] > 120 && p[2] < 120)
            return int(std::lround(double(x) * 320 / rgba.width() / 12));
    }
    return -1;
}

struct ExactPoint {
    double seconds;
    int frame;
};

constexpr ExactPoint exactPoints[] = {{0, 0}, {0.28, 7}, {0.555, 13}, {0.96, 24}, {5.0, 24}};

} // namespace

// The exact frame at full size for a time, and saved stills of it.
int zmRunStillFrameTest()
{
    g_failures = 0;
    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[stillframe] FAIL: %s", ffmpegMissingSentence);
        return 1;
    }
    QTemporaryDir dir;
    const QString frames = dir.filePath(QStringLiteral("frames"));
    writeBarPictures(frames, 25, 320, 180, 12, [](int i) { return 12 * i; });

    for (const bool hap : {false, true}) {
        const QString codec = hap ? QStringLiteral("HAP") : QStringLiteral("H.264");
        const QString clip = makeStillClip(dir, frames, ffmpeg, hap);
        stillFrameCheck(!clip.isEmpty(),
                        QStringLiteral("setup: the %1 test clip was made").arg(codec));
        if (clip.isEmpty())
            continue;
        QStringList entries;
        bool allPassed = true;
        for (const ExactPoint &point : exactPoints) {
            const QImage image = Thumbnails::decodeFrameImage(clip, point.seconds);
            const int frame = barFrameOfImage(image);
            entries << QStringLiteral("%1s->%2").arg(point.seconds, 0, 'f', 3).arg(frame);
            allPassed =
                allPassed && frame == point.frame && image.width() == 320 && image.height() == 180;
        }
        const int control = barFrameOfImage(Thumbnails::decodeThumbnail(clip, 0.52, 320, 180));
        qInfo("[stillframe]   %s: exact %s · control: the thumbnail decoder at 0.520 s gives "
              "frame %d",
              qUtf8Printable(codec), qUtf8Printable(entries.join(QLatin1Char(' '))), control);
        stillFrameCheck(allPassed, QStringLiteral("%1: the exact frame at full size - first, "
                                                  "middle, just before the next frame, last, and "
                                                  "past the end = the last frame")
                                       .arg(codec));
    }

    {
        FileIO fileIo;
        const QString clip = dir.filePath(QStringLiteral("clip_h264.mov"));
        const QString still = dir.filePath(QStringLiteral("STILLS/clip_h264_7.png"));
        const QString first = fileIo.saveVideoFrame(clip, 0.28, still);
        const QImage stillImage(still);
        {
            QFile marker(still);
            if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
                marker.write("KEEP");
        }
        const QString second = fileIo.saveVideoFrame(clip, 0.36, still);
        bool kept = false;
        {
            QFile back(still);
            kept = back.open(QIODevice::ReadOnly) && back.readAll() == "KEEP";
        }
        const QString missingStill = dir.filePath(QStringLiteral("STILLS/nope.png"));
        const QString missing =
            fileIo.saveVideoFrame(dir.filePath(QStringLiteral("nope.mov")), 0, missingStill);
        const int stillFrame = barFrameOfImage(stillImage);
        qInfo("[stillframe]   FileIO: '%s' %dx%d frame %d · second call '%s' kept=%d · missing "
              "source '%s'",
              qUtf8Printable(first), stillImage.width(), stillImage.height(), stillFrame,
              qUtf8Printable(second), int(kept), qUtf8Printable(missing));
        stillFrameCheck(first.isEmpty() && stillImage.width() == 320 &&
                            stillImage.height() == 180 && stillFrame == 7,
                        QStringLiteral("saveVideoFrame writes the exact frame as a full-size PNG "
                                       "into a new STILLS folder"));
        stillFrameCheck(second.isEmpty() && kept,
                        QStringLiteral("an existing still is not rewritten (same name = same "
                                       "frame)"));
        stillFrameCheck(!missing.isEmpty() && !QFile::exists(missingStill),
                        QStringLiteral("NEGATIVE: a missing source says why and leaves no file"));
    }

    const int failures = g_failures;
    qInfo("[selftest] STILLFRAMETEST: %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunStillFrameTest);
