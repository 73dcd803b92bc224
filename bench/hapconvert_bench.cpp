// A HAP, HAP Q and HAP Alpha conversion job of a short 1080p clip through HapConverter against the
// same ffmpeg command run bare by QProcess. The job machinery (progress reading, watchdog,
// temporary name and move) should cost next to nothing: goal ratio >= 0.95.
#include "bake/bakeencoder.h"
#include "bake/conversioncommands.h"
#include "bake/hapconverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int clipFrames = 50;
constexpr int rounds = 10;

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double jobSeconds(HapConverter &converter, const QString &src, const QString &fmt,
                  const QString &out)
{
    QEventLoop loop;
    bool ok = false;
    const auto connection = QObject::connect(&converter, &HapConverter::finished,
                                             [&](const QString &, const QString &, bool good) {
                                                 ok = good;
                                                 loop.quit();
                                             });
    QElapsedTimer timer;
    timer.start();
    converter.convertTo(src, fmt, clipFrames / 25.0, out);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    return ok ? seconds : -1;
}

// The job writes its finished file and then its folder entry through to the disk (so a power cut
// leaves the old file or the whole new one); this is what that flush costs for the bare output.
double flushSeconds(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : {path, QFileInfo(path).absolutePath()}) {
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

double bareSeconds(const QString &program, const QStringList &args)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args, QIODevice::ReadWrite);
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return process.exitCode() == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString ffmpeg = BakeEncoder::encoderProgramPath();
    QTemporaryDir dir;
    const QString src = QDir(dir.path()).filePath(QStringLiteral("clip1080.mov"));
    QProcess make;
    make.start(
        ffmpeg,
        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(clipFrames / 25.0),
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y", src});
    make.waitForFinished(-1);
    if (make.exitCode() != 0 || !QFile::exists(src)) {
        std::printf("hapconvert: the 1080p clip could not be made with %s\n", qPrintable(ffmpeg));
        return 1;
    }

    HapConverter converter;
    std::printf("HAP conversion of a %d-frame 1080p clip: job through HapConverter vs the same "
                "ffmpeg command "
                "run bare (best of %d, alternating)\n",
                clipFrames, rounds);
    double worst = 1e9;
    double worstFlushed = 1e9;
    double worstPaired = 1e9;
    for (const char *fmt : {"hap", "hap_q", "hap_alpha"}) {
        const QString out =
            QDir(dir.path()).filePath(QStringLiteral("out_%1.mov").arg(QLatin1String(fmt)));
        const QString bareOut =
            QDir(dir.path()).filePath(QStringLiteral("bare_%1.mov").arg(QLatin1String(fmt)));
        const QStringList bareArgs = convertArguments(src, QLatin1String(fmt), 0, {}, std::nullopt,
                                                      ConvertSettings{}, bareOut);
        double job = 1e9, bare = 1e9, flushed = 1e9;
        // Each round's job against its neighbouring bare run: both meet the same load, so the
        // median of these ratios holds on a busy machine where best-of times wander.
        std::vector<double> paired;
        for (int r = 0; r < rounds; ++r) {
            // Which run goes first alternates, so neither always meets the other's disk writes.
            double b = 0, f = 0, j = 0;
            if (r % 2 == 0) {
                b = bareSeconds(ffmpeg, bareArgs);
                f = b + flushSeconds(bareOut);
                j = jobSeconds(converter, src, QLatin1String(fmt), out);
            } else {
                j = jobSeconds(converter, src, QLatin1String(fmt), out);
                b = bareSeconds(ffmpeg, bareArgs);
                f = b + flushSeconds(bareOut);
            }
            if (b < 0 || j < 0) {
                std::printf("  %-9s FAILED (job %s: %s)\n", fmt, j < 0 ? "failed" : "ok",
                            qPrintable(converter.lastError(src)));
                return 1;
            }
            paired.push_back(f / j);
            bare = std::min(bare, b);
            flushed = std::min(flushed, f);
            job = std::min(job, j);
        }
        const double ratio = bare / job;
        const double flushedRatio = flushed / job;
        const double pairedRatio = medianOf(paired);
        worst = std::min(worst, ratio);
        worstFlushed = std::min(worstFlushed, flushedRatio);
        worstPaired = std::min(worstPaired, pairedRatio);
        std::printf("  %-9s job %6.1f fps (%.3f s)   bare ffmpeg %6.1f fps (%.3f s)   ratio %.3f   "
                    "bare + flush to disk %.3f s: ratio %.3f\n",
                    fmt, clipFrames / job, job, clipFrames / bare, bare, ratio, flushed,
                    flushedRatio);
        std::printf("  %-9s round by round (bare + flush / job): median %.3f, from %.3f to %.3f\n",
                    fmt, pairedRatio, *std::min_element(paired.begin(), paired.end()),
                    *std::max_element(paired.begin(), paired.end()));
    }
    std::printf(
        "worst ratio %.3f against bare ffmpeg, %.3f against bare ffmpeg with the same flush, "
        "%.3f as the median of paired rounds (goal >= 0.95)\n",
        worst, worstFlushed, worstPaired);
    return 0;
}
