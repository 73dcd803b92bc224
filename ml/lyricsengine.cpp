#include "ml/lyricsengine.h"

#include "ml/lyricswork.h"
#include "ml/lyricwords.h"
#include "services/userdatadir.h"

#include <QDir>
#include <QMutexLocker>
#include <QVariantMap>

#include <exception>

ZM_QML_TYPE(LyricsEngine);

namespace
{

// Byte sizes of the speech model's five files (tokenizer, generation settings, settings,
// encoder, decoder).
constexpr qint64 lyricsModelBytes =
    2'480'645LL + 3'797LL + 1'330LL + 1'274'403'767LL + 344'288'457LL;
static_assert(lyricsModelBytes == 1'621'177'996LL);

// The worker's whole life: the body, and an outcome even when the body left none, so the
// engine can never stay busy for ever.
template <typename Args, typename Body> void runWorker(Args args, Body body)
{
    const std::shared_ptr<LyricsEngine::Job> job = args.job;
    try {
        body(args);
    } catch (const std::exception &e) {
        job->fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        job->fail(QStringLiteral("The work ended without a result"));
    }
    if (!job->done.load())
        job->fail(job->cancelled() ? QStringLiteral("cancelled")
                                   : QStringLiteral("The work ended without a result"));
}

} // namespace

void LyricsEngine::Job::requestCancel()
{
    cancel.store(true);
    cancel.notify_all();
}

void LyricsEngine::Job::setStage(const QString &text)
{
    QMutexLocker lock(&mutex);
    stage = text;
}

void LyricsEngine::Job::fail(const QString &text)
{
    {
        QMutexLocker lock(&mutex);
        if (done.load())
            return;
        ok = false;
        error = text;
    }
    done.store(true);
    done.notify_all();
}

void LyricsEngine::Job::succeed(const QString &resultJson, bool fromCache)
{
    {
        QMutexLocker lock(&mutex);
        if (done.load())
            return;
        json = resultJson;
        cached = fromCache;
    }
    progress.store(1.0);
    {
        QMutexLocker lock(&mutex);
        ok = true;
        error.clear();
    }
    done.store(true);
    done.notify_all();
}

LyricsEngine::LyricsEngine(QObject *parent) : LyricsEngine(LyricsWork::installed(), parent) {}

LyricsEngine::LyricsEngine(std::shared_ptr<LyricsWork> work, QObject *parent)
    : QObject(parent), m_work(work ? std::move(work) : std::make_shared<LyricsWork>()), m_poll(this)
{
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &LyricsEngine::pollJob);
    m_modelDir = defaultModelDir();
    m_modelReady = checkModel(m_modelDir);
}

LyricsEngine::~LyricsEngine()
{
    // Waits for the worker to notice the flag; no signal leaves a service being destroyed.
    if (m_job)
        m_job->requestCancel();
    joinWorker();
}

double LyricsEngine::modelGb() const
{
    return double(lyricsModelBytes) / 1e9;
}

QString LyricsEngine::defaultModelDir() const
{
    return userDataDir() + QStringLiteral("/models/whisper-large-v3-turbo");
}

bool LyricsEngine::checkModel(const QString &dir) const
{
    return !dir.isEmpty() && m_work->modelReady(dir);
}

void LyricsEngine::setModelDir(const QString &dir)
{
    const QString next = dir.isEmpty() ? defaultModelDir() : QDir::cleanPath(dir);
    if (next == m_modelDir)
        return;
    // A running job keeps its own copy of the old folder.
    m_modelDir = next;
    m_modelReady = checkModel(m_modelDir);
    emit modelChanged();
}

void LyricsEngine::recheckModel()
{
    const bool ready = checkModel(m_modelDir);
    if (ready == m_modelReady)
        return;
    m_modelReady = ready;
    emit modelChanged();
}

void LyricsEngine::setShowLocked(bool on)
{
    if (on == m_showLocked)
        return;
    m_showLocked = on;
    if (on && m_job) {
        m_job->requestCancel();
        qInfo("[lyrics] SHOW MODE on - stopping %s", m_downloading ? "model download" : "analysis");
    }
    emit showLockedChanged();
}

bool LyricsEngine::analyze(const QString &tag, const QString &audioPath, const QString &stemPath,
                           const QString &lang, const QString &cacheDir)
{
    return start(tag, audioPath, stemPath, lang, cacheDir, QString());
}

bool LyricsEngine::alignText(const QString &tag, const QString &audioPath, const QString &stemPath,
                             const QString &lang, const QString &cacheDir, const QString &text)
{
    if (text.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("The text is empty");
        return false;
    }
    return start(tag, audioPath, stemPath, lang, cacheDir, text);
}

bool LyricsEngine::start(const QString &tag, const QString &audioPath, const QString &stemPath,
                         const QString &lang, const QString &cacheDir, const QString &text)
{
    if (m_showLocked) {
        m_lastError = QStringLiteral("Not available in SHOW MODE");
        return false;
    }
    if (m_job) {
        m_lastError = m_downloading ? QStringLiteral("The model is still downloading")
                                    : QStringLiteral("Analysis is already running");
        return false;
    }
    if (audioPath.isEmpty()) {
        m_lastError = QStringLiteral("No audio to analyze");
        return false;
    }

    m_lastError.clear();
    joinWorker();
    m_job = std::make_shared<Job>();
    m_downloading = false;
    m_tag = tag;
    m_progress = 0.0;
    m_stage = QStringLiteral("Starting");
    // The record starts with the stage shown, so a poll before the worker's first stage does
    // not blank it.
    m_job->stage = m_stage;

    // The model is not required here: a cached recognition needs none, and the job itself
    // reports a missing model.
    LyricsJobArgs args{m_job, audioPath, stemPath, lang, cacheDir, m_modelDir, m_modelReady, text};
    m_worker = std::thread([work = m_work, args = std::move(args)]() mutable {
        runWorker(std::move(args), [&work](const LyricsJobArgs &a) { work->lyricsJob(a); });
    });
    m_poll.start();
    emit stateChanged();
    return true;
}

bool LyricsEngine::downloadModel()
{
    if (m_showLocked) {
        m_lastError = QStringLiteral("Not available in SHOW MODE");
        return false;
    }
    if (m_job) {
        m_lastError = QStringLiteral("Busy");
        return false;
    }
    if (m_modelDir.isEmpty() || !QDir().mkpath(m_modelDir + QStringLiteral("/onnx"))) {
        m_lastError = QStringLiteral("Cannot create the model folder");
        return false;
    }

    m_lastError.clear();
    joinWorker();
    m_job = std::make_shared<Job>();
    m_downloading = true;
    m_tag.clear();
    m_progress = 0.0;
    m_stage = QStringLiteral("Downloading model");
    m_job->stage = m_stage;

    DownloadArgs args{m_job, m_modelDir};
    m_worker = std::thread([work = m_work, args = std::move(args)]() mutable {
        runWorker(std::move(args), [&work](const DownloadArgs &a) { work->downloadModel(a); });
    });
    m_poll.start();
    emit stateChanged();
    return true;
}

void LyricsEngine::cancel()
{
    if (m_job)
        m_job->requestCancel();
}

QVariantList LyricsEngine::textWords(const QString &text) const
{
    QList<int> starts;
    QList<int> lengths;
    const QStringList words = splitLyricWords(text, &starts, &lengths);
    QVariantList out;
    out.reserve(words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        out.append(QVariantMap{{QStringLiteral("t"), words.at(i)},
                               {QStringLiteral("a"), starts.at(i)},
                               {QStringLiteral("b"), starts.at(i) + lengths.at(i)}});
    }
    return out;
}

void LyricsEngine::pollJob()
{
    if (!m_job) {
        m_poll.stop();
        return;
    }
    // Progress and stage first, done after them: an outcome is complete once done is seen.
    const double progress = m_job->progress.load();
    QString stage;
    {
        QMutexLocker lock(&m_job->mutex);
        stage = m_job->stage;
    }
    if (progress != m_progress || stage != m_stage) {
        m_progress = progress;
        m_stage = stage;
        emit stateChanged();
    }
    if (m_job->done.load())
        finishJob();
}

void LyricsEngine::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void LyricsEngine::finishJob()
{
    // The worker has published its outcome and only tears down its locals.
    joinWorker();
    m_poll.stop();
    const bool wasDownload = m_downloading;
    const QString tag = m_tag;
    bool ok = false;
    bool cached = false;
    QString json;
    QString error;
    {
        QMutexLocker lock(&m_job->mutex);
        ok = m_job->ok;
        cached = m_job->cached;
        json = m_job->json;
        error = m_job->error;
    }
    m_job.reset();

    m_lastError = error;
    m_stage = ok ? QStringLiteral("Done") : error;
    emit stateChanged();

    if (wasDownload) {
        m_modelReady = checkModel(m_modelDir);
        emit modelChanged();
        emit modelDownloaded(ok && m_modelReady, error);
    } else {
        emit finished(tag, ok, json, error, cached);
    }
}
