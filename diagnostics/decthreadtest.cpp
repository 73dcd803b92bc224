#include "diagnostics/colorfixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace
{

int probeDecodeThreads(const QString &folder, QStringList &failures, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!QFileInfo::exists(path)) {
        failures << QStringLiteral("fixture missing: %1").arg(path);
        return -1;
    }
    VideoDecoder decoder;
    decoder.open(path);
    int w = 0, h = 0, seq = 0;
    for (int i = 0; i < 1600; ++i) {
        if (decoder.latestFrameInfo(w, h, seq) && decoder.decodeThreadCount() > 0)
            break;
        sleepMs(5);
    }
    const int count = decoder.decodeThreadCount();
    const int kind = decoder.decodeThreadKind();
    decoder.close();
    qInfo("[decthread]   %s: %dx%d, %d decode thread(s)%s", qUtf8Printable(name), w, h, count,
          kind == 1   ? " (frame)"
          : kind == 2 ? " (slice)"
                      : "");
    if (w < 1 || count < 1)
        failures << QStringLiteral("%1: the decoder gave no frame").arg(name);
    return count;
}

} // namespace

// H.264 and ProRes decode with several codec threads on a CPU that has them.
int zmRunDecThreadTest(const QStringList &args)
{
    QTemporaryDir scratch;
    const QString folder =
        colorFixtureFolder(args, QStringLiteral("--decthreadtest"), scratch, nullptr);
    const unsigned reported = std::thread::hardware_concurrency();
    const unsigned cpu = reported >= 2 ? reported : 1;
    QStringList failures;
    const int prores = probeDecodeThreads(folder, failures, QLatin1String(colorProres709));
    const int h264 = probeDecodeThreads(folder, failures, QLatin1String(colorH264709));
    if (h264 > 0 && h264 < 2 && cpu > 1) {
        failures << QStringLiteral("H.264 decodes in %1 thread on a %2-thread CPU - 4K H.264 "
                                   "cannot keep 25 fps")
                        .arg(h264)
                        .arg(cpu);
    }
    if (prores > 0 && prores < 2 && cpu > 1) {
        failures << QStringLiteral("ProRes decodes in %1 thread on a %2-thread CPU - 4K ProRes "
                                   "422 HQ cannot keep 25 fps")
                        .arg(prores)
                        .arg(cpu);
    }
    for (const QString &failure : failures)
        qInfo("[decthread] FAIL: %s", qUtf8Printable(failure));
    qInfo("[decthread] DECTHREADTEST %s (%lld failures; ProRes %d threads, H.264 %d, CPU %u "
          "threads)",
          verdictWord(int(failures.size())), static_cast<long long>(failures.size()), prores, h264,
          cpu);
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunDecThreadTest);
