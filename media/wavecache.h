#pragma once

#include "media/wavepeaks.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Waveforms of the media files for the timeline. Each file is analysed once on a background
// worker at the lowest scheduling priority, kept in memory and stored beside the other caches
// as a ".peaks" file named after its cache key, so a later run loads it instead. While the show
// is locked (paused) nothing new is computed: the running job stops and goes back to the front
// of the queue. `changed` is always emitted on the thread the cache belongs to.
class WaveCache : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int rev READ rev NOTIFY changed)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY changed)
    Q_PROPERTY(int queued READ queued NOTIFY changed)

public:
    // The work of one job; tests stand in a computation they control.
    using PeaksComputer =
        std::function<WavePeaksPtr(const QString &path, const std::atomic<bool> *cancel)>;

    // 0 nothing known, 1 queued or computing, 2 ready with sound, 3 nothing to draw.
    enum State { Unknown = 0, Queued = 1, Ready = 2, Silent = 3 };

    // Keeps its files in the per-user data folder + "/cache/wave".
    explicit WaveCache(QObject *parent = nullptr);
    WaveCache(const QString &folder, PeaksComputer computer, QObject *parent = nullptr);
    ~WaveCache() override;

    // The program sets the per-user data folder once at start, before the first cache is made.
    static void setUserDataFolder(const QString &folder);
    // The live cache, or null.
    static WaveCache *instance();

    // Cache key of a source: its cleaned absolute path in lower case, size and modification time;
    // empty for URLs, missing files and anything that is not a regular file.
    static QString cacheKeyFor(const QString &src);

    Q_INVOKABLE int state(const QString &src);
    Q_INVOKABLE void want(const QString &src);
    Q_INVOKABLE QString diskPathFor(const QString &src);
    Q_INVOKABLE void dropMemory();
    Q_INVOKABLE bool waitIdle(int ms);

    int rev() const;
    bool paused() const;
    void setPaused(bool paused);
    int queued() const;

    // The ready waveform of a source (state 2), loading it from disk when needed.
    WavePeaksPtr peaksFor(const QString &src);
    QString folder() const { return m_folder; }

signals:
    void changed();

private:
    struct Entry {
        int state = Unknown;
        WavePeaksPtr peaks;
    };
    struct Job {
        QString key;
        QString path;
    };

    void run();
    void notifyChanged();
    QString diskPathForKey(const QString &key) const;

    const QString m_folder;
    const PeaksComputer m_computer;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QMap<QString, Entry> m_entries;
    std::deque<Job> m_queue;
    QString m_current;
    QSet<QString> m_asked;
    std::atomic<bool> m_paused{false};
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_rev{0};
    std::thread m_worker;
};

// The "wave" tile of an image id "start/span/RRGGBB/rev/source": the source's waveform over that
// show-time range at the asked size (400 x 40 when none is asked); transparent when there is
// nothing to draw.
QImage waveTileImage(const QString &id, QSize *size, const QSize &requestedSize);
