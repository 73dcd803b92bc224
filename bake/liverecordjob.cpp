#include "bake/liverecordjob.h"

#include "bake/bakeencoder.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int pictureWaitMs = 3000;
constexpr int pictureStepMs = 10;
constexpr int formatRgba = 0;
constexpr int formatUyvy = 4;

struct LiveRecordInput {
    IFrameSource *source = nullptr;
    QString holder;
    int width = 0;
    int height = 0;
    int pixelFormat = 0;
    int rowBytes = 0;
    std::vector<uchar> frame;
    std::unique_ptr<BakeEncoder> encoder;
};

// Every input set up in order; false at the first that cannot be (its error recorded).
bool setUpInputs(LiveRecordJob &job, std::vector<LiveRecordInput> &inputs)
{
    for (qsizetype i = 0; i < job.srcs.size(); ++i) {
        const QString &src = job.srcs[i];
        LiveRecordInput &input = inputs.emplace_back();
        input.holder = QStringLiteral("rec|") + src;
        input.source = acquireSource(input.holder, src);
        if (!input.source) {
            job.setError(QStringLiteral("cannot open ") + src);
            return false;
        }
        int w = 0, h = 0, seq = 0;
        const auto firstPoll = std::chrono::steady_clock::now();
        for (auto next = firstPoll;; next += std::chrono::milliseconds(pictureStepMs)) {
            if (input.source->latestFrameInfo(w, h, seq) && w > 0 && h > 0 && seq > 0)
                break;
            if (job.cancel.load() || std::chrono::steady_clock::now() - firstPoll >=
                                         std::chrono::milliseconds(pictureWaitMs))
                break;
            std::this_thread::sleep_until(next + std::chrono::milliseconds(pictureStepMs));
        }
        const int format = input.source->pixelFormat();
        if (w <= 0 || h <= 0 || seq <= 0) {
            job.setError(QStringLiteral("the live input has no picture: ") + src);
            return false;
        }
        if (format != formatRgba && format != formatUyvy) {
            job.setError(QStringLiteral("unsupported live frame format: ") + src);
            return false;
        }
        input.width = w;
        input.height = h;
        input.pixelFormat = format;
        input.rowBytes = format == formatUyvy ? ((w + 1) / 2) * 4 : w * 4;
        input.frame.assign(size_t(h) * size_t(input.rowBytes), 0);
        QDir().mkpath(QFileInfo(job.outPaths[i]).absolutePath());
        input.encoder = std::make_unique<BakeEncoder>();
        const bool uyvy = format == formatUyvy;
        if (!input.encoder->start(job.encoderPath, BakeEncoder::liveRecordArguments(
                                                       uyvy, w, h, job.fps, job.outPaths[i]))) {
            input.encoder.reset();
            job.setError(QStringLiteral("ffmpeg did not start (") + job.encoderPath +
                         QLatin1Char(')'));
            return false;
        }
        qInfo("[liverec] %s %dx%d %s -> %s", qUtf8Printable(src), w, h, uyvy ? "uyvy" : "rgba",
              qUtf8Printable(job.outPaths[i]));
    }
    return true;
}

} // namespace

void LiveRecordJob::setError(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    if (m_error.isEmpty())
        m_error = text;
}

QString LiveRecordJob::errorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

int liveRecordFrameCount(double seconds, double fps)
{
    const long long frames = std::llround(seconds * fps);
    return frames < 2 ? 1 : int(std::min<long long>(frames, 1LL << 30));
}

void liveRecordLoop(LiveRecordJob &job)
{
    std::vector<LiveRecordInput> inputs;
    inputs.reserve(size_t(job.srcs.size()));
    const bool setUp = setUpInputs(job, inputs);
    bool failed = !setUp;

    const auto t0 = std::chrono::steady_clock::now();
    if (setUp) {
        for (int k = 0; k < job.total && !job.cancel.load(); ++k) {
            // Absolute pacing: a late tick never shifts the ones after it.
            std::this_thread::sleep_until(
                t0 + std::chrono::microseconds(qint64(k * (1000000.0 / job.fps))));
            for (LiveRecordInput &input : inputs) {
                int w = 0, h = 0, seq = 0;
                if (input.source->latestFrameInfo(w, h, seq) && w == input.width &&
                    h == input.height)
                    input.source->copyFrameAt(-1, input.frame.data(), input.rowBytes, w, h);
                if (!input.encoder->writeFrame(input.frame.data(), input.rowBytes, input.rowBytes,
                                               input.height)) {
                    job.setError(QStringLiteral("ffmpeg stopped while recording: ") +
                                 input.encoder->tailText());
                    failed = true;
                    break;
                }
            }
            job.framesDone.store(k + 1);
            if (failed)
                break;
        }
    }
    job.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    for (LiveRecordInput &input : inputs) {
        if (input.encoder) {
            const QString end = input.encoder->finish();
            if (!end.isEmpty() && !failed) {
                const QLatin1String prefix("bake: ");
                job.setError(end.contains(QLatin1String("did not finish"))
                                 ? QStringLiteral("ffmpeg did not finish the recording")
                             : end.startsWith(prefix) ? end.mid(prefix.size())
                                                      : end);
                failed = true;
            }
            input.encoder.reset();
        }
        if (input.source)
            releaseSource(input.source, input.holder);
    }
    const bool cancelled = job.cancel.load();
    if (cancelled)
        job.setError(QStringLiteral("cancelled"));
    if (cancelled || failed) {
        for (const QString &path : std::as_const(job.outPaths))
            QFile::remove(path);
    }
    const bool ok = !cancelled && !failed;
    qInfo("[liverec] %s: %d/%d frames in %.2f s (cue %.2f s)", ok ? "done" : "FAILED",
          job.framesDone.load(), job.total, job.elapsed, job.seconds);
    job.ok.store(ok);
    job.done.store(true);
}
