#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/mediaprobe.h"
#include "media/thumbnails.h"
#include "media/videodecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace
{

constexpr int showFrames[] = {0, 1, 4, 5, 6, 11, 29, 30, 47, 59};

struct ClipMeasure {
    double duration = 0;
    double frameDuration = 0;
    QList<int> fileFrames;
};

int g_failures = 0;

void conformClaim(bool holds, const QString &text)
{
    static const ClaimPrinter claim(QStringLiteral("conformtest"), g_failures);
    claim(holds, text);
}

QString joinInts(const QList<int> &values)
{
    QStringList texts;
    for (const int v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(','));
}

bool measureClip(const QString &path, ClipMeasure &measure)
{
    measure = {};
    VideoDecoder decoder;
    decoder.open(path);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 400 && !decoder.latestFrameInfo(w, h, seq); ++i)
        sleepMs(10);
    if (w <= 0) {
        decoder.close();
        return false;
    }
    measure.duration = decoder.duration();
    measure.frameDuration = decoder.frameDuration();
    decoder.setLoop(false);
    decoder.setWarming(false);
    std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4, 0);
    for (const int n : showFrames) {
        const double t = n / 25.0 + 0.005;
        decoder.setTime(t);
        for (int i = 0; i < 400 && !decoder.hasFrameNear(t); ++i) {
            decoder.setTime(t);
            sleepMs(5);
        }
        decoder.setTime(t);
        measure.fileFrames << (decoder.copyFrameAt(t, rgba.data(), w * 4, w, h)
                                   ? barFrameOfRgba(rgba.data(), w, h, 8)
                                   : -1);
    }
    decoder.close();
    return true;
}

bool near(double value, double wanted, double tolerance)
{
    return std::fabs(value - wanted) < tolerance;
}

} // namespace

// A 30 fps clip conformed to 25 fps plays one file frame per show frame, for the decoder, the
// probe, thumbnails, stills and sound, and plays as itself again once the conform is removed.
int zmRunConformTest()
{
    g_failures = 0;
    const QString ffmpeg = testClipProgram();
    if (ffmpeg.isEmpty()) {
        qInfo("[conformtest] FAIL: %s", testClipProgramMissing());
        return 1;
    }
    QTemporaryDir dir;
    const QString frames = dir.filePath(QStringLiteral("f"));
    const QString clip = dir.filePath(QStringLiteral("c30.mov"));
    if (dir.isValid() &&
        writeBarPictures(frames, 60, 512, 64, 8, [](int i) { return 8 * i; }, {240, 240, 240}))
        runProgram(ffmpeg, clipEncodeArguments(frames, 30, TestClipCodec::H264, 1, clip));
    conformClaim(QFileInfo(clip).exists() && QFileInfo(clip).size() >= 1,
                 QStringLiteral("setup: a 30 fps clip of 60 numbered frames was made"));

    MediaProbe probe;
    probe.setConformTable({});
    ClipMeasure fromFile;
    const bool fromFileOk = measureClip(clip, fromFile);
    const double fps = probe.probeFps(clip);
    const double probeDurFromFile = probe.probeDuration(clip);
    qInfo("[conformtest]   from file: fps %.3f · decoder dur %.3f frame %.4f · probe dur %.3f · "
          "frames at n/25: %s",
          fps, fromFile.duration, fromFile.frameDuration, probeDurFromFile,
          qUtf8Printable(joinInts(fromFile.fileFrames)));
    conformClaim(fromFileOk && near(fps, 30, 0.01) && near(fromFile.duration, 2.0, 0.05) &&
                     near(probeDurFromFile, 2.0, 0.05),
                 QStringLiteral("from file: the clip is 30 fps and 2.0 s long, as before 1.0.54"));
    conformClaim(near(conformFactorOf(clip), 1, 1e-9),
                 QStringLiteral("from file: no conform factor"));

    QVariantMap table;
    table.insert(clip, 25.0);
    probe.setConformTable(table);
    const double k = conformFactorOf(clip);
    ClipMeasure conformed;
    const bool conformedOk = measureClip(clip, conformed);
    const double probeDurConformed = probe.probeDuration(clip);
    qInfo("[conformtest]   conform 25: k %.4f · decoder dur %.3f frame %.4f · probe dur %.3f · "
          "frames at n/25: %s",
          k, conformed.duration, conformed.frameDuration, probeDurConformed,
          qUtf8Printable(joinInts(conformed.fileFrames)));
    conformClaim(near(k, 0.8333333333333334, 1e-6),
                 QStringLiteral("conform 25: the file runs 25/30 of its own speed (k = 0.8333)"));
    conformClaim(conformedOk && near(conformed.duration, 2.4, 0.05) &&
                     near(probeDurConformed, 2.4, 0.05),
                 QStringLiteral("conform 25: the clip is 1.2x longer (2.0 s -> 2.4 s) for the "
                                "decoder and the timeline"));
    conformClaim(near(conformed.frameDuration, 0.04, 0.0015),
                 QStringLiteral("conform 25: one file frame lasts one show frame (1/25 s)"));
    QList<int> wanted;
    for (const int n : showFrames)
        wanted << n;
    conformClaim(conformedOk && conformed.fileFrames == wanted,
                 QStringLiteral("conform 25: show frame N is file frame N - every frame in turn, "
                                "none skipped"));
    bool differs = false;
    for (qsizetype i = 0; i < std::min(wanted.size(), fromFile.fileFrames.size()); ++i)
        differs = differs || fromFile.fileFrames.at(i) != wanted.at(i);
    conformClaim(differs, QStringLiteral("setup: without the conform the same moments show other "
                                         "frames (the test can tell the difference)"));

    QString reloaded = clip;
    reloaded.replace(QLatin1Char('/'), QLatin1Char('\\'));
    reloaded += QStringLiteral("#g3");
    conformClaim(near(conformFactorOf(reloaded), k, 1e-9),
                 QStringLiteral("the same file after Reload (#gN) and with backslashes keeps its "
                                "conform"));

    const QString proxy = dir.filePath(QStringLiteral("PROXY/540/c30_px.mov"));
    const bool proxyPlainBefore = near(conformFactorOf(proxy), 1, 1e-9);
    setConformAlias(proxy, clip);
    conformClaim(proxyPlainBefore && near(conformFactorOf(proxy), k, 1e-9),
                 QStringLiteral("a node-layer proxy plays the original's conform"));

    const int thumbFrame =
        greenBarFrameOfImage(Thumbnails::decodeThumbnail(clip, 1.885, 512, 64), 8);
    const int stillFrame = greenBarFrameOfImage(Thumbnails::decodeFrameImage(clip, 1.885), 8);
    qInfo("[conformtest]   at show time 47/25: thumbnail file frame %d · exact frame (STILL "
          "FRAME) %d",
          thumbFrame, stillFrame);
    conformClaim(thumbFrame == 47 && stillFrame == thumbFrame,
                 QStringLiteral("a timeline thumbnail and a STILL FRAME at show frame 47 show "
                                "file frame 47 (as on air)"));

    // The audio engine maps a layer's show time and rate to the file through the conform times.
    double fileSec = 0, fileRate = 0, plainSec = 0, plainRate = 0;
    conformTimes(clip, 2.4, 1.0, &fileSec, &fileRate);
    conformTimes(QStringLiteral("C:/no/such/file.mov"), 2.4, 1.0, &plainSec, &plainRate);
    qInfo("[conformtest]   audio: show 2.4 s @ 1.0 -> file %.3f s @ %.4f · unconformed file -> "
          "%.3f s @ %.4f",
          fileSec, fileRate, plainSec, plainRate);
    conformClaim(near(fileSec, 2.0, 1e-6) && near(fileRate, k, 1e-9),
                 QStringLiteral("the file's own sound follows the picture: show 2.4 s = file "
                                "2.0 s, played at 25/30"));
    conformClaim(near(plainSec, 2.4, 1e-9) && near(plainRate, 1.0, 1e-9),
                 QStringLiteral("a file without a conform plays its sound exactly as before"));

    probe.setConformTable({});
    conformClaim(near(conformFactorOf(clip), 1, 1e-9) && near(probe.probeDuration(clip), 2.0, 0.05),
                 QStringLiteral("back to 'from file': the clip is 30 fps and 2.0 s again"));

    const int failures = g_failures;
    qInfo("[conformtest] CONFORMTEST: %s (%d failures)", failures == 0 ? "GREEN" : "RED", failures);
    return failures == 0 ? 0 : 1;
}

ZM_SELF_TEST(zmRunConformTest);
