#include "diagnostics/selftest.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace
{

// The process's private (anonymous) memory in bytes, from the kernel's status file.
double privateMemoryBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

int newestSequence(VideoDecoder &decoder)
{
    int w = 0, h = 0, seq = 0;
    return decoder.latestFrameInfo(w, h, seq) ? seq : 0;
}

void measureFile(const QString &path)
{
    const double before = privateMemoryBytes();
    VideoDecoder decoder;
    decoder.open(path);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 2000 && !decoder.latestFrameInfo(w, h, seq); ++i)
        sleepMs(5);
    int fileW = 0, fileH = 0;
    decoder.outputSize(fileW, fileH);
    sleepMs(1000);
    const int start = newestSequence(decoder);
    int end = start;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000) {
        end = newestSequence(decoder);
        sleepMs(5);
    }
    const double window = timer.elapsed() / 1000.0;
    const double after = privateMemoryBytes();
    decoder.close();
    qInfo("[decperf] %s: file %dx%d -> decoded %dx%d · %.1f new frames/s over %.1f s · +%.0f MB "
          "private memory while open",
          qUtf8Printable(QFileInfo(path).fileName()), fileW, fileH, w, h,
          window > 0 ? (end - start) / window : 0.0, window, (after - before) / 1048576.0);
}

} // namespace

// A free-running decoder's rate and the memory it takes, per file named after the option.
int zmRunDecPerfTest(const QStringList &args)
{
    QStringList files;
    const qsizetype at = args.indexOf(QStringLiteral("--decperf"));
    for (qsizetype i = at + 1; at >= 0 && i < args.size(); ++i) {
        if (args.at(i).startsWith(QLatin1String("--")))
            break;
        files << args.at(i);
    }
    if (files.isEmpty()) {
        qInfo("[decperf] give one or more files after --decperf");
        return 2;
    }
    for (const QString &file : files)
        measureFile(file);
    return 0;
}

ZM_SELF_TEST(zmRunDecPerfTest);
