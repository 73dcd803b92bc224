#include "text/titlerenderjobs.h"

#include "text/titlekeys.h"

#include <QDateTime>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <limits>

TitleRenderJobs::TitleRenderJobs()
    : TitleRenderJobs(Setup())
{
}

TitleRenderJobs::TitleRenderJobs(Setup setup)
    : setup_(std::move(setup))
{
    if (!setup_.clock)
        setup_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!setup_.image)
        setup_.image = renderTitleImage;
    if (!setup_.atlas)
        setup_.atlas = renderTitleAtlas;
    // The pool starts its one thread with the first job; made here so that draining never races
    // with the first queue.
    if (!setup_.poster) {
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(1);
        pool_->setExpiryTimeout(-1);
    }
}

TitleRenderJobs::~TitleRenderJobs()
{
    drain();
}

TitleRenderJobs &TitleRenderJobs::instance()
{
    static TitleRenderJobs jobs;
    return jobs;
}

void TitleRenderJobs::queue(const TextStyle &style, int canvasW, int canvasH)
{
    if (canvasW < 1 || canvasH < 1 || style.text.trimmed().isEmpty())
        return;
    const bool atlas = style.usesGlyphAtlas();
    const QByteArray key = atlas ? titleRasterKey(style, canvasW, canvasH)
                                 : titleImageKey(style, canvasW, canvasH);
    {
        std::lock_guard lock(mutex_);
        if (finished_.contains(key) || queued_.contains(key))
            return;
        queued_.insert(key);
    }
    post([this, style, canvasW, canvasH, key, atlas] { run(style, canvasW, canvasH, key, atlas); });
}

void TitleRenderJobs::post(std::function<void()> job)
{
    if (setup_.poster) {
        setup_.poster(std::move(job));
        return;
    }
    pool_->start(std::move(job));
}

void TitleRenderJobs::run(const TextStyle &style, int canvasW, int canvasH, const QByteArray &key,
                          bool atlas)
{
    TitleRenderJob entry;
    entry.isAtlas = atlas;
    if (atlas) {
        entry.atlas = setup_.atlas(style, canvasW, canvasH);
        entry.bytes = entry.atlas.raster.sizeInBytes();
    } else {
        entry.image = setup_.image(style, canvasW, canvasH);
        entry.bytes = entry.image.image.sizeInBytes();
    }
    entry.lastUse = setup_.clock();
    finish(key, std::move(entry));
}

void TitleRenderJobs::finish(const QByteArray &key, TitleRenderJob entry)
{
    std::lock_guard lock(mutex_);
    queued_.remove(key);
    jobEnded_.notify_all();
    if (entry.bytes <= 0)
        return;
    finished_.insert(key, std::move(entry));
    qint64 total = 0;
    for (const TitleRenderJob &e : std::as_const(finished_))
        total += e.bytes;
    while (total > setup_.budgetBytes && finished_.size() > 1) {
        auto oldest = finished_.end();
        qint64 oldestUse = std::numeric_limits<qint64>::max();
        for (auto it = finished_.begin(); it != finished_.end(); ++it) {
            if (it.key() != key && it.value().lastUse < oldestUse) {
                oldestUse = it.value().lastUse;
                oldest = it;
            }
        }
        if (oldest == finished_.end())
            break;
        total -= oldest.value().bytes;
        finished_.erase(oldest);
    }
}

bool TitleRenderJobs::hasFinished(const QByteArray &key) const
{
    std::lock_guard lock(mutex_);
    return finished_.contains(key);
}

bool TitleRenderJobs::isQueued(const QByteArray &key) const
{
    std::lock_guard lock(mutex_);
    return queued_.contains(key);
}

bool TitleRenderJobs::waitUntilDone(const QByteArray &key, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return !queued_.contains(key); };
    if (timeoutMs < 0) {
        jobEnded_.wait(lock, ended);
        return true;
    }
    return jobEnded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

bool TitleRenderJobs::takeImage(const QByteArray &key, TitleImage &out)
{
    std::lock_guard lock(mutex_);
    auto it = finished_.find(key);
    if (it == finished_.end() || it.value().isAtlas)
        return false;
    it.value().lastUse = setup_.clock();
    out = it.value().image;
    return true;
}

bool TitleRenderJobs::takeAtlas(const QByteArray &key, TitleAtlas &out)
{
    std::lock_guard lock(mutex_);
    auto it = finished_.find(key);
    if (it == finished_.end() || !it.value().isAtlas)
        return false;
    it.value().lastUse = setup_.clock();
    out = it.value().atlas;
    return true;
}

qint64 TitleRenderJobs::totalBytes() const
{
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    for (const TitleRenderJob &e : finished_)
        total += e.bytes;
    return total;
}

QList<QByteArray> TitleRenderJobs::finishedKeys() const
{
    std::lock_guard lock(mutex_);
    return finished_.keys();
}

void TitleRenderJobs::drain()
{
    if (!pool_)
        return;
    pool_->clear();
    pool_->waitForDone();
    // Jobs dropped unrun leave their keys queued; the next prewarm must be able to queue them.
    std::lock_guard lock(mutex_);
    queued_.clear();
    jobEnded_.notify_all();
}

void TitleRenderJobs::waitForJobs()
{
    if (pool_)
        pool_->waitForDone();
}

bool hasTitleRenderJob(const QByteArray &key)
{
    return TitleRenderJobs::instance().hasFinished(key);
}

bool takeFinishedTitleImage(const QByteArray &key, TitleImage &out)
{
    return TitleRenderJobs::instance().takeImage(key, out);
}

bool takeFinishedTitleAtlas(const QByteArray &key, TitleAtlas &out)
{
    return TitleRenderJobs::instance().takeAtlas(key, out);
}
