#include "diagnostics/testclips.h"
#include "diagnostics/selftestharness.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <chrono>
#include <thread>

QImage barPicture(int width, int height, int barX, int barWidth, const int (&barColour)[3])
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(QColor(barGroundRgb[0], barGroundRgb[1], barGroundRgb[2], 255));
    QPainter painter(&picture);
    painter.fillRect(barX, 0, barWidth, height,
                     QColor(barColour[0], barColour[1], barColour[2], 255));
    return picture;
}

bool writeBarPictures(const QString &folder, int count, int width, int height, int barWidth,
                      const std::function<int(int)> &barX, const int (&barColour)[3])
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString name =
            QStringLiteral("%1/f%2.png").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!barPicture(width, height, barX(i), barWidth, barColour).save(name, "PNG"))
            return false;
    }
    return true;
}

QStringList clipEncodeArguments(const QString &pictureFolder, int fps, TestClipCodec codec, int gop,
                                const QString &outPath)
{
    QStringList args = {QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-framerate"),
                        QString::number(fps),
                        QStringLiteral("-i"),
                        QDir(pictureFolder).filePath(QStringLiteral("f%04d.png")),
                        QStringLiteral("-c:v")};
    if (codec == TestClipCodec::Hap) {
        args << QStringLiteral("hap") << QStringLiteral("-format") << QStringLiteral("hap")
             << QStringLiteral("-pix_fmt") << QStringLiteral("rgba");
    } else {
        args << QStringLiteral("libx264") << QStringLiteral("-profile:v") << QStringLiteral("high");
        if (gop > 0)
            args << QStringLiteral("-g") << QString::number(gop);
        args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    }
    args << QStringLiteral("-y") << outPath;
    return args;
}

ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs)
{
    ProgramRun run;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(20000)) {
        run.errorText = process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        run.errorText = QStringLiteral("timed out");
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.errorText = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

QString encodeNumberedPictures(const QString &ffmpeg, const QString &pictureFolder, int fps,
                               TestClipCodec codec, int gop, const QString &outPath,
                               bool needExitZero)
{
    const ProgramRun run =
        runProgram(ffmpeg, clipEncodeArguments(pictureFolder, fps, codec, gop, outPath));
    if (!run.finished || (needExitZero && run.exitCode != 0))
        return {};
    const QFileInfo out(outPath);
    if (!out.exists() || out.size() <= 0)
        return {};
    return outPath;
}

int barFrameOfRgba(const unsigned char *rgba, int width, int height, int step)
{
    if (!rgba || width <= 0 || height <= 0 || step <= 0)
        return -1;
    const unsigned char *row = rgba + size_t(height / 2) * size_t(width) * 4;
    int best = -1;
    int bestX = 0;
    for (int x = 0; x < width; ++x) {
        const int green = row[size_t(x) * 4 + 1];
        if (green > best) {
            best = green;
            bestX = x;
        }
    }
    return best > 120 ? bestX / step : -1;
}

int greenBarFrameOfImage(const QImage &image, int step)
{
    if (image.isNull())
        return -1;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    // Only the middle row is read, so it is handed on as a picture one row high.
    return barFrameOfRgba(rgba.constScanLine(rgba.height() / 2), rgba.width(), 1, step);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QString testClipProgram()
{
    return ffmpegProgramPath();
}

const char *testClipProgramMissing()
{
    return ffmpegMissingSentence;
}
