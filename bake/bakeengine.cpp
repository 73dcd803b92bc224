#include "bake/bakeengine.h"

#include "bake/bakeencoder.h"
#include "bake/bakerenderloop.h"
#include "engine/compositorengine.h"

#include <QDir>
#include <QVariantMap>

ZM_QML_TYPE(BakeEngine);

namespace
{

constexpr int pollIntervalMs = 100;

bool multipleOf4(int v)
{
    return v > 0 && v % 4 == 0;
}

} // namespace

BakeEngine::BakeEngine(QObject *parent)
    : QObject(parent)
{
    m_recordTimer.setInterval(pollIntervalMs);
    connect(&m_recordTimer, &QTimer::timeout, this, &BakeEngine::pollRecording);
    m_bakeTimer.setInterval(pollIntervalMs);
    connect(&m_bakeTimer, &QTimer::timeout, this, &BakeEngine::pollBake);
}

BakeEngine::~BakeEngine()
{
    m_bakeTimer.stop();
    if (m_job) {
        m_job->cancel.store(true);
        if (m_bakeThread.joinable())
            m_bakeThread.join();
        m_job.reset();
    }
    m_recordTimer.stop();
    if (m_recordJob) {
        m_recordJob->cancel.store(true);
        if (m_recordThread.joinable())
            m_recordThread.join();
        m_recordJob.reset();
    }
}

bool BakeEngine::begin(int w, int h, double fps, int totalFrames, double lenSec, const QString &outPath,
                       const QString &hapFmt, const QVariantList &audioJobs, int prevMaxW, int prevKbps)
{
    if (m_job || w < 1 || h < 1 || !(fps > 0.0) || totalFrames < 1 || outPath.isEmpty())
        return false;

    auto job = std::make_unique<BakeJob>();
    job->w = w;
    job->h = h;
    job->fps = fps;
    job->totalFrames = totalFrames;
    job->lenSec = lenSec;
    job->outPath = outPath;
    job->audioJobs = audioJobs;
    job->hapFmt = hapFmt.isEmpty() ? QStringLiteral("hap_q") : hapFmt;
    job->encoderPath = BakeEncoder::encoderProgramPath();
    job->prevMaxW = std::max(prevMaxW, 0);
    job->prevKbps = prevKbps < 1 ? 6000 : prevKbps;

    job->pieces = std::move(m_pendingPieces);
    job->wavPath = m_pendingWavPath;
    job->draftPath = m_pendingDraftPath;
    job->draftW = m_pendingDraftW;
    job->draftH = m_pendingDraftH;
    clearPendingSplit();

    if (!job->pieces.empty()) {
        qInfo("[bake] split into %d piece(s)%s", int(job->pieces.size()),
              job->wavPath.isEmpty() ? "" : " + WAV");
    }
    qInfo("[bake] start %dx%d @%.3f fps, %d frames, fmt=%s, audio=%d -> %s", w, h, fps, totalFrames,
          job->hapFmt.toUtf8().constData(), audioJobs.isEmpty() ? 0 : 1, outPath.toUtf8().constData());

    m_job = std::move(job);
    BakeJob *running = m_job.get();
    RenderBody body = m_renderBody ? m_renderBody : RenderBody(&bakeRenderLoop);
    m_bakeThread = std::thread([running, body = std::move(body)] { body(*running); });
    m_bakeTimer.start();
    return true;
}

bool BakeEngine::beginSplit(int w, int h, double fps, int totalFrames, double lenSec, const QString &outDir,
                            const QString &hapFmt, const QVariantList &audioJobs, const QVariantList &pieces,
                            const QString &wavPath, const QString &draftPath, int draftW, int draftH)
{
    if (m_job || pieces.isEmpty())
        return false;
    if (hapFmt == QLatin1String("h264"))
        return false;
    // A start that begin would refuse makes no folder.
    if (w < 1 || h < 1 || !(fps > 0.0) || totalFrames < 1 || outDir.isEmpty())
        return false;

    std::vector<BakePiece> parsed;
    parsed.reserve(size_t(pieces.size()));
    for (const QVariant &value : pieces) {
        const QVariantMap map = value.toMap();
        const QString file = map.value(QStringLiteral("file")).toString();
        BakePiece piece;
        piece.path = outDir + QLatin1Char('/') + file + QStringLiteral(".mov");
        piece.x = map.value(QStringLiteral("x")).toInt();
        piece.y = map.value(QStringLiteral("y")).toInt();
        piece.w = map.value(QStringLiteral("w")).toInt();
        piece.h = map.value(QStringLiteral("h")).toInt();
        piece.cropW = map.value(QStringLiteral("cropW")).toInt();
        piece.cropH = map.value(QStringLiteral("cropH")).toInt();
        // Sums in 64 bits: values from the interface are not trusted to stay small.
        const bool fits = !file.isEmpty() && multipleOf4(piece.w) && multipleOf4(piece.h) &&
                          piece.cropW > 0 && piece.cropW <= piece.w && piece.cropH > 0 &&
                          piece.cropH <= piece.h && piece.x >= 0 && piece.y >= 0 &&
                          qint64(piece.x) + piece.cropW <= w && qint64(piece.y) + piece.cropH <= h;
        if (!fits) {
            qWarning("[bake] split refused: the piece %s does not fit the %dx%d frame",
                     piece.path.toUtf8().constData(), w, h);
            return false;
        }
        parsed.push_back(std::move(piece));
    }
    if (!QDir().mkpath(outDir)) {
        qWarning("[bake] split refused: the folder %s could not be made", outDir.toUtf8().constData());
        return false;
    }

    m_pendingPieces = std::move(parsed);
    m_pendingWavPath = wavPath;
    if (!draftPath.isEmpty() && multipleOf4(draftW) && multipleOf4(draftH)) {
        m_pendingDraftPath = draftPath;
        m_pendingDraftW = draftW;
        m_pendingDraftH = draftH;
    }
    const bool started = begin(w, h, fps, totalFrames, lenSec, outDir, hapFmt, audioJobs, 0, 6000);
    if (!started)
        clearPendingSplit();
    return started;
}

void BakeEngine::clearPendingSplit()
{
    m_pendingPieces.clear();
    m_pendingWavPath.clear();
    m_pendingDraftPath.clear();
    m_pendingDraftW = 0;
    m_pendingDraftH = 0;
}

void BakeEngine::pushFrame(const QList<double> &packed, const QStringList &srcs, const QVariantList &fx)
{
    if (!m_job)
        return;
    BakeFrame frame;
    frame.packed = packed;
    frame.srcs.reserve(srcs.size());
    for (const QString &src : srcs)
        frame.srcs.append(src.toUtf8());
    frame.fx = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(fx));
    {
        QMutexLocker lock(&m_job->queueMutex);
        m_job->queue.push_back(std::move(frame));
    }
    m_job->framesPushed.fetch_add(1);
}

void BakeEngine::cancel()
{
    if (m_job)
        m_job->cancel.store(true);
}

bool BakeEngine::busy() const
{
    return m_job != nullptr;
}

bool BakeEngine::recordLive(const QStringList &srcs, const QStringList &outPaths, double seconds, double fps)
{
    if (m_recordJob || srcs.isEmpty() || srcs.size() != outPaths.size() || !(seconds > 0) || !(fps > 0))
        return false;
    auto job = std::make_unique<LiveRecordJob>();
    job->srcs = srcs;
    job->outPaths = outPaths;
    job->seconds = seconds;
    job->fps = fps;
    job->total = liveRecordFrameCount(seconds, fps);
    job->encoderPath = BakeEncoder::encoderProgramPath();
    qInfo("[liverec] start %d input(s), %.2f s @ %.3f fps", int(srcs.size()), seconds, fps);
    m_recordJob = std::move(job);
    m_recordThread = std::thread([job = m_recordJob.get()] { liveRecordLoop(*job); });
    m_recordTimer.start();
    return true;
}

void BakeEngine::cancelRecord()
{
    if (m_recordJob)
        m_recordJob->cancel.store(true);
}

bool BakeEngine::recording() const
{
    return m_recordJob != nullptr;
}

void BakeEngine::pollBake()
{
    if (!m_job) {
        m_bakeTimer.stop();
        return;
    }
    if (m_job->done.load()) {
        m_bakeTimer.stop();
        if (m_bakeThread.joinable())
            m_bakeThread.join();
        const bool ok = m_job->ok.load();
        const QString path = m_job->outPath;
        const QString error = m_job->errorText();
        m_job.reset();
        qInfo("[bake] finished ok=%d %s %s", ok ? 1 : 0, path.toUtf8().constData(), error.toUtf8().constData());
        emit finished(ok, path, error);
        return;
    }
    const int total = m_job->totalFrames;
    const int done = m_job->framesDone.load();
    emit progress(double(done) / double(total > 0 ? total : 1), done, total, m_job->stage.load());
}

void BakeEngine::pollRecording()
{
    if (!m_recordJob) {
        m_recordTimer.stop();
        return;
    }
    if (m_recordJob->done.load()) {
        m_recordTimer.stop();
        if (m_recordThread.joinable())
            m_recordThread.join();
        const bool ok = m_recordJob->ok.load();
        const QString error = m_recordJob->errorText();
        const double seconds = m_recordJob->elapsed;
        m_recordJob.reset();
        emit recFinished(ok, error, seconds);
        return;
    }
    const int total = m_recordJob->total;
    const int done = m_recordJob->framesDone.load();
    emit recProgress(double(done) / double(total > 0 ? total : 1), done, total);
}
