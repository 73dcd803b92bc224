#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "engine/decklayerblock.h"
#include "engine/frameupload.h"
#include "media/iframesource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <utility>
#include <vector>

namespace
{

constexpr int frameW = 256;
constexpr int frameH = 128;
constexpr int rowBytes = frameW * 4;
constexpr const char *tiffName = "alpha-rgba.tif";
constexpr const char *proresName = "alpha-prores4444.mov";

// Carries only the identity number every frame source receives when it is made.
class Dummy : public IFrameSource
{
public:
    bool latestFrameInfo(int &, int &, int &) override { return false; }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return 0; }
    int frameCounter() override { return 0; }
    bool isOffline() override { return false; }
};

QString writeHalfPicture(const QString &folder, const QString &fileName, QImage::Format format,
                         int leftAlpha, const QColor &leftColour)
{
    QImage image(frameW, frameH, format);
    QColor left = leftColour;
    left.setAlpha(leftAlpha);
    for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x)
            image.setPixelColor(x, y, x < frameW / 2 ? left : QColor(0, 0, 255, 255));
    const QString path = QDir(folder).filePath(fileName);
    image.save(path);
    return path;
}

QString pixelText(const QByteArray &frame, int x, int y)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData()) + y * rowBytes + x * 4;
    return QStringLiteral("%1,%2,%3,%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
}

bool pixelNear(const QByteArray &frame, int x, int y, int r, int g, int b, int a, int tolerance)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData()) + y * rowBytes + x * 4;
    const int want[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(p[c]) - want[c]) > tolerance)
            return false;
    return true;
}

QColor pixelColour(const QByteArray &frame, int x, int y)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData()) + y * rowBytes + x * 4;
    return QColor(p[0], p[1], p[2]);
}

QString rgbText(const QColor &c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

using LayerPair = std::pair<QString, int>; // source URL, blend code

BakeFrame frameOf(const std::vector<LayerPair> &layers)
{
    BakeFrame frame;
    for (const LayerPair &layer : layers) {
        QList<double> slot = defaultPackedLayers();
        slot[SlotBlend] = layer.second;
        frame.packed += slot;
        frame.srcs.append(layer.first.toUtf8());
    }
    return frame;
}

void runCaptureBake(BakeJob &job, std::vector<BakeFrame> frames)
{
    job.w = frameW;
    job.h = frameH;
    job.fps = 25;
    job.verifyOnly = true;
    {
        QMutexLocker lock(&job.queueMutex);
        for (BakeFrame &f : frames)
            job.queue.push_back(std::move(f));
    }
    job.totalFrames = int(job.queue.size());
    job.framesPushed.store(job.totalFrames);
    for (int i = 0; i < job.totalFrames; ++i)
        job.captureFrames.insert(i);
    bakeRenderLoop(job);
}

QByteArray captureBake(const std::vector<LayerPair> &layers, const QString &format)
{
    BakeJob job;
    job.hapFmt = format;
    std::vector<BakeFrame> frames;
    frames.push_back(frameOf(layers));
    runCaptureBake(job, std::move(frames));
    if (!job.ok.load() || !job.capturedFrames.count(0))
        return QByteArray();
    return job.capturedFrames[0];
}

// With no folder named and none of the fixtures in the default one, the ffmpeg program makes
// them from the transparent PNG.
QString fixtureFolder(const QStringList &args, const QString &rgbaPng, const QTemporaryDir &scratch)
{
    const qsizetype at = args.indexOf(QStringLiteral("--alphatest"));
    if (at >= 0 && at + 1 < args.size() && !args.at(at + 1).startsWith(QLatin1String("--")))
        return args.at(at + 1);
    const QString standard =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tests/alpha"));
    const QDir standardDir(standard);
    const QString ffmpeg = ffmpegProgramPath();
    if (standardDir.exists(QLatin1String(tiffName)) || standardDir.exists(QLatin1String(proresName)) ||
        !scratch.isValid() || ffmpeg.isEmpty())
        return standard;
    const QStringList head = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-i"), rgbaPng};
    runProgram(ffmpeg, head + QStringList{QStringLiteral("-c:v"), QStringLiteral("tiff"),
                                          QStringLiteral("-pix_fmt"), QStringLiteral("rgba"),
                                          QStringLiteral("-y"), scratch.filePath(tiffName)});
    runProgram(ffmpeg,
               QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                           QStringLiteral("error"), QStringLiteral("-loop"), QStringLiteral("1"),
                           QStringLiteral("-framerate"), QStringLiteral("25"), QStringLiteral("-i"),
                           rgbaPng, QStringLiteral("-frames:v"), QStringLiteral("5"),
                           QStringLiteral("-c:v"), QStringLiteral("prores_ks"),
                           QStringLiteral("-profile:v"), QStringLiteral("4444"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p10le"),
                           QStringLiteral("-y"), scratch.filePath(proresName)});
    return scratch.path();
}

void checkDecoderIdentity(QStringList &failures)
{
    Dummy a;
    Dummy b;
    SourceTextureEntry record;
    initPreviewState(record);
    resetPreviewTarget(record, &a);
    record.lastSeq = 1;
    record.width = 64;
    resetPreviewTarget(record, &a);
    const bool keeps = record.lastSeq == 1 && record.width == 64;
    resetPreviewTarget(record, &b);
    const bool resets = record.lastSeq == -1 && record.width == 0 &&
                        record.sourceId == b.sourceId && a.sourceId != b.sourceId;
    if (!keeps || !resets)
        failures << QStringLiteral("decoder texture identity: same source keeps the record %1, another "
                                   "source resets it %2 (a picture of another file could show)")
                        .arg(keeps ? QStringLiteral("yes") : QStringLiteral("NO"),
                             resets ? QStringLiteral("yes") : QStringLiteral("NO"));
}

} // namespace

int zmRunAlphaTest(const QStringList &args)
{
    const QString logDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LOG"));
    QDir().mkpath(logDir);
    const QString rgba = writeHalfPicture(logDir, QStringLiteral("alpha-rgba.png"),
                                          QImage::Format_ARGB32, 0, QColor(0, 0, 255));
    const QString rgb = writeHalfPicture(logDir, QStringLiteral("alpha-rgb.png"),
                                         QImage::Format_RGB32, 255, QColor(0, 0, 0));
    const QString half = writeHalfPicture(logDir, QStringLiteral("alpha-half.png"),
                                          QImage::Format_ARGB32, 128, QColor(0, 0, 255));

    QTemporaryDir scratch;
    const QString folder = fixtureFolder(args, rgba, scratch);
    const QString tiff = QDir(folder).filePath(QLatin1String(tiffName));
    const QString prores = QDir(folder).filePath(QLatin1String(proresName));
    if (!QFileInfo::exists(tiff) || !QFileInfo::exists(prores)) {
        qInfo("[selftest] ALPHATEST: fixtures missing in %s -> RED", qUtf8Printable(folder));
        return 1;
    }

    const QString red = QStringLiteral("solid://#FF0000");
    BakeJob job;
    std::vector<BakeFrame> frames;
    for (const QString &top : {rgba, rgb, half, tiff, prores})
        frames.push_back(frameOf({{red, BlendNormal}, {top, BlendNormal}}));
    runCaptureBake(job, std::move(frames));
    if (!job.ok.load() || job.capturedFrames.size() < 5) {
        qInfo("[selftest] ALPHATEST: bake failed (%s) -> RED", qUtf8Printable(job.errorText()));
        return 1;
    }

    const int lx = 64, rx = 192, sy = 64;
    QColor s[5][2];
    for (int i = 0; i < 5; ++i) {
        s[i][0] = pixelColour(job.capturedFrames[i], lx, sy);
        s[i][1] = pixelColour(job.capturedFrames[i], rx, sy);
    }
    QStringList failures;
    if (!colorNear(s[0][0], 255, 0, 0, 6))
        failures << QStringLiteral("PNG with alpha: the transparent half shows %1 instead of the red "
                                   "layer below")
                        .arg(rgbText(s[0][0]));
    if (!colorNear(s[0][1], 0, 0, 255, 6))
        failures << QStringLiteral("PNG with alpha: the opaque half is %1, not blue").arg(rgbText(s[0][1]));
    if (!colorNear(s[1][0], 0, 0, 0, 6))
        failures << QStringLiteral("PNG WITHOUT alpha changed: the black half shows %1").arg(rgbText(s[1][0]));
    if (!colorNear(s[1][1], 0, 0, 255, 6))
        failures << QStringLiteral("PNG without alpha: the blue half is %1").arg(rgbText(s[1][1]));
    if (!colorNear(s[2][0], 127, 0, 128, 12))
        failures << QStringLiteral("half-transparent PNG: %1 instead of about 127,0,128").arg(rgbText(s[2][0]));
    if (!colorNear(s[3][0], 255, 0, 0, 6) || !colorNear(s[3][1], 0, 0, 255, 6))
        failures << QStringLiteral("TIFF with alpha: %1 | %2 instead of red | blue")
                        .arg(rgbText(s[3][0]), rgbText(s[3][1]));
    if (!colorNear(s[4][0], 255, 0, 0, 10) || !colorNear(s[4][1], 0, 0, 255, 10))
        failures << QStringLiteral("ProRes 4444 with alpha: %1 | %2 instead of red | blue")
                        .arg(rgbText(s[4][0]), rgbText(s[4][1]));

    const QByteArray caseA = captureBake({{rgba, BlendNormal}}, QStringLiteral("hap_alpha"));
    const QByteArray caseB = captureBake({{half, BlendNormal}}, QStringLiteral("hap_alpha"));
    const QByteArray caseC = captureBake({{red, BlendAdd}}, QStringLiteral("hap_alpha"));
    const QByteArray caseD = captureBake({{rgba, BlendNormal}}, QStringLiteral("hap"));
    if (caseA.isEmpty() || caseB.isEmpty() || caseC.isEmpty() || caseD.isEmpty()) {
        failures << QStringLiteral("HAP Alpha bake: a bake failed");
    } else {
        qInfo("[selftest] ALPHATEST bake hap_alpha: transparent %s | opaque %s | half %s | add %s | "
              "hap control %s",
              qUtf8Printable(pixelText(caseA, lx, sy)), qUtf8Printable(pixelText(caseA, rx, sy)),
              qUtf8Printable(pixelText(caseB, lx, sy)), qUtf8Printable(pixelText(caseC, lx, sy)),
              qUtf8Printable(pixelText(caseD, lx, sy)));
        const int alphaA = uchar(caseA.at(sy * rowBytes + lx * 4 + 3));
        if (alphaA > 2)
            failures << QStringLiteral("HAP Alpha bake: the transparent half has alpha %1 (%2) - the "
                                       "file comes out opaque")
                            .arg(alphaA)
                            .arg(pixelText(caseA, lx, sy));
        if (!pixelNear(caseA, rx, sy, 0, 0, 255, 255, 3))
            failures << QStringLiteral("HAP Alpha bake: the opaque half is %1, not 0,0,255,255")
                            .arg(pixelText(caseA, rx, sy));
        if (!pixelNear(caseB, lx, sy, 0, 0, 255, 128, 4))
            failures << QStringLiteral("HAP Alpha bake: half-transparent blue is %1, not 0,0,255,128 "
                                       "(straight alpha)")
                            .arg(pixelText(caseB, lx, sy));
        if (!pixelNear(caseC, lx, sy, 255, 0, 0, 255, 3))
            failures << QStringLiteral("HAP Alpha bake: an Add layer is %1, not 255,0,0,255")
                            .arg(pixelText(caseC, lx, sy));
        if (!pixelNear(caseD, lx, sy, 0, 0, 0, 255, 2))
            failures << QStringLiteral("HAP (no alpha) bake changed: the empty half is %1, not opaque black")
                            .arg(pixelText(caseD, lx, sy));
    }

    checkDecoderIdentity(failures);

    QString summary = QStringLiteral("[selftest] ALPHATEST: alpha PNG %1 | %2 \u00b7 no-alpha PNG %3 | %4 "
                                     "\u00b7 half %5 \u00b7 TIFF %6 | %7 \u00b7 ProRes 4444 %8 | %9")
                          .arg(rgbText(s[0][0]), rgbText(s[0][1]), rgbText(s[1][0]),
                               rgbText(s[1][1]), rgbText(s[2][0]), rgbText(s[3][0]),
                               rgbText(s[3][1]), rgbText(s[4][0]), rgbText(s[4][1]));
    if (!failures.isEmpty())
        summary += QStringLiteral(" \u00b7 ") + failures.join(QStringLiteral(" \u00b7 "));
    summary += failures.isEmpty() ? QStringLiteral(" -> GREEN") : QStringLiteral(" -> RED");
    qInfo("%s", qUtf8Printable(summary));
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunAlphaTest);
