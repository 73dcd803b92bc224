#pragma once

#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titleimage.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

// One finished picture of the job table.
struct TitleRenderJob
{
    bool isAtlas = false;
    TitleAtlas atlas;
    TitleImage image;
    qint64 lastUse = 0;
    qint64 bytes = 0;
};

// Titles drawn ahead of time on one background worker and kept by cache key within a memory
// budget, least recently used first out. One table per process serves both renderers; every
// look-up, store and take happens under its mutex, drawing never does.
//
// A renderer prewarms each title of its deck: with the key of titleCacheKey, when its own
// texture cache lacks the key it takes a finished picture (hasTitleRenderJob, then
// takeFinishedTitleImage / takeFinishedTitleAtlas) and uploads it, or else calls
// TextStyle::renderInBackground. At draw time a title without a texture is skipped while
// titleFailedRecently holds; otherwise the renderer takes the finished picture or draws it
// itself, and a null picture or a failed upload goes to noteTitleFailure.
class TitleRenderJobs
{
public:
    static constexpr qint64 defaultBudgetBytes = 536870912;

    using Clock = std::function<qint64()>;
    // Runs one job later, in queue order.
    using Poster = std::function<void(std::function<void()>)>;
    using ImageRenderer = std::function<TitleImage(const TextStyle &, int, int)>;
    using AtlasRenderer = std::function<TitleAtlas(const TextStyle &, int, int)>;

    struct Setup
    {
        qint64 budgetBytes = defaultBudgetBytes;
        Clock clock;          // milliseconds since the epoch
        Poster poster;        // the one-thread worker when empty
        ImageRenderer image;  // renderTitleImage when empty
        AtlasRenderer atlas;  // renderTitleAtlas when empty
    };

    TitleRenderJobs();
    explicit TitleRenderJobs(Setup setup);
    ~TitleRenderJobs();
    TitleRenderJobs(const TitleRenderJobs &) = delete;
    TitleRenderJobs &operator=(const TitleRenderJobs &) = delete;

    // The process's table.
    static TitleRenderJobs &instance();

    // Queues the title's picture unless it is queued or finished; nothing for a canvas side
    // below 1 or a blank text.
    void queue(const TextStyle &style, int canvasW, int canvasH);

    bool hasFinished(const QByteArray &key) const;
    bool isQueued(const QByteArray &key) const;
    // Waits at most timeoutMs for the key's job to end; true when it is no longer queued.
    bool waitUntilDone(const QByteArray &key, int timeoutMs);
    // Copy a finished picture of the matching kind out and stamp its use; the entry stays.
    bool takeImage(const QByteArray &key, TitleImage &out);
    bool takeAtlas(const QByteArray &key, TitleAtlas &out);

    // Ends a job: the key is no longer queued; a picture of more than 0 bytes is stored and
    // the table is trimmed to the budget (the newest entry always stays).
    void finish(const QByteArray &key, TitleRenderJob entry);

    qint64 totalBytes() const;
    QList<QByteArray> finishedKeys() const;

    // Drops jobs not yet started and waits for the running one (before the application's font
    // services go away).
    void drain();
    // Waits until every queued job has run.
    void waitForJobs();

private:
    void run(const TextStyle &style, int canvasW, int canvasH, const QByteArray &key, bool atlas);
    void post(std::function<void()> job);

    Setup setup_;
    mutable std::mutex mutex_;
    std::condition_variable jobEnded_;
    QHash<QByteArray, TitleRenderJob> finished_;
    QSet<QByteArray> queued_;
    std::unique_ptr<QThreadPool> pool_;
};

// The process's table, as the renderers call it.
bool hasTitleRenderJob(const QByteArray &key);
bool takeFinishedTitleImage(const QByteArray &key, TitleImage &out);
bool takeFinishedTitleAtlas(const QByteArray &key, TitleAtlas &out);
