#include "media/wavecache.h"

#include "core/qmltypes.h"
#include "media/mediaprobe.h"
#include "media/reloadgeneration.h"
#include "platform/crash/crashhandlers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

ZM_QML_TYPE(WaveCache);

namespace
{

std::mutex &folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString &userDataFolder()
{
    static QString folder;
    return folder;
}

std::atomic<WaveCache *> &liveInstance()
{
    static std::atomic<WaveCache *> instance{nullptr};
    return instance;
}

QString defaultFolder()
{
    QString base;
    {
        std::lock_guard lock(folderMutex());
        base = userDataFolder();
    }
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/ZOMO");
    }
    return base + QStringLiteral("/cache/wave");
}

// Analysis must never take time from playback: the worker only runs when nothing else wants
// the processor.
void lowerThisThreadPriority()
{
    setpriority(PRIO_PROCESS, pid_t(gettid()), 19);
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    pthread_setname_np(pthread_self(), "zm-wavecache");
}

QString normaliseSource(const QString &src)
{
    const QString path = src.startsWith(QLatin1String("file:")) ? QUrl(src).toLocalFile() : src;
    return stripReloadGeneration(path);
}

} // namespace

WaveCache::WaveCache(QObject *parent) : WaveCache(defaultFolder(), &computePeaks, parent) {}

WaveCache::WaveCache(const QString &folder, PeaksComputer computer, QObject *parent)
    : QObject(parent), m_folder(folder), m_computer(std::move(computer))
{
    liveInstance().store(this);
    QDir().mkpath(m_folder);
    m_worker = std::thread([this] { run(); });
}

WaveCache::~WaveCache()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    WaveCache *self = this;
    liveInstance().compare_exchange_strong(self, nullptr);
}

void WaveCache::setUserDataFolder(const QString &folder)
{
    std::lock_guard lock(folderMutex());
    userDataFolder() = folder;
}

WaveCache *WaveCache::instance()
{
    return liveInstance().load();
}

QString WaveCache::cacheKeyFor(const QString &src)
{
    const QString path = normaliseSource(src);
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return {};
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {};
    return QDir::cleanPath(info.absoluteFilePath()).toLower() + QLatin1Char('|') +
           QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString WaveCache::diskPathForKey(const QString &key) const
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash.toHex()) +
           QStringLiteral(".peaks");
}

int WaveCache::state(const QString &src)
{
    const QString key = cacheKeyFor(src);
    if (key.isEmpty())
        return Silent;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd())
            return it->state;
    }
    const WavePeaksPtr loaded = loadPeaksFile(diskPathForKey(key));
    if (!loaded)
        return Unknown;
    const int found = loaded->hasSound ? Ready : Silent;
    std::lock_guard lock(m_mutex);
    // A job queued meanwhile keeps its entry; the file answers this question all the same.
    Entry &entry = m_entries[key];
    if (entry.state == Unknown)
        entry = Entry{found, loaded};
    return found;
}

void WaveCache::want(const QString &src)
{
    const QString path = normaliseSource(src);
    const QString key = cacheKeyFor(path);
    {
        std::lock_guard lock(m_mutex);
        if (!m_asked.contains(path)) {
            m_asked.insert(path);
            qInfo("[wave] asked for %s -> %s", qPrintable(path),
                  key.isEmpty() ? "no such file" : "file found");
        }
    }
    if (key.isEmpty() || state(path) != Unknown)
        return;
    {
        std::lock_guard lock(m_mutex);
        Entry &entry = m_entries[key];
        if (entry.state != Unknown)
            return;
        entry.state = Queued;
        m_queue.push_back(Job{key, path});
    }
    m_wake.notify_all();
    notifyChanged();
}

QString WaveCache::diskPathFor(const QString &src)
{
    const QString key = cacheKeyFor(src);
    return key.isEmpty() ? QString() : diskPathForKey(key);
}

void WaveCache::dropMemory()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->state != Queued)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

bool WaveCache::waitIdle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (timer.elapsed() >= ms)
            return false;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() && m_current.isEmpty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int WaveCache::rev() const
{
    return m_rev.load();
}

bool WaveCache::paused() const
{
    return m_paused.load();
}

void WaveCache::setPaused(bool paused)
{
    {
        // Under the lock, so a worker that is just taking a job sees either the pause or a
        // cancel flag it has not yet cleared.
        std::lock_guard lock(m_mutex);
        if (m_paused.exchange(paused) == paused)
            return;
        if (paused)
            m_cancel = true;
    }
    m_wake.notify_all();
    qInfo("[wave] %s", paused ? "SHOW MODE - waveforms wait, nothing new is computed"
                              : "computing waveforms again");
    notifyChanged();
}

int WaveCache::queued() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size()) + (m_current.isEmpty() ? 0 : 1);
}

WavePeaksPtr WaveCache::peaksFor(const QString &src)
{
    const QString key = cacheKeyFor(src);
    if (key.isEmpty())
        return {};
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd())
            return it->state == Ready ? it->peaks : WavePeaksPtr{};
    }
    if (state(src) != Ready)
        return {};
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    return it != m_entries.constEnd() && it->state == Ready ? it->peaks : WavePeaksPtr{};
}

void WaveCache::notifyChanged()
{
    m_rev.fetch_add(1);
    QMetaObject::invokeMethod(
        this, [this] { emit changed(); }, Qt::QueuedConnection);
}

void WaveCache::run()
{
    armCrashStackForThisThread();
    lowerThisThreadPriority();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || (!m_paused && !m_queue.empty()); });
            if (m_stop)
                return;
            job = m_queue.front();
            m_queue.pop_front();
            m_current = job.key;
            m_cancel = false;
        }
        QElapsedTimer timer;
        timer.start();
        const WavePeaksPtr result = m_computer(job.path, &m_cancel);
        const double seconds = timer.elapsed() / 1000.0;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stop;
            if (result) {
                m_entries[job.key] = Entry{result->hasSound ? Ready : Silent, result};
            } else {
                m_current.clear();
                if (!stopping)
                    m_queue.push_front(job);
            }
        }
        const QByteArray name = QFileInfo(job.path).fileName().toUtf8();
        if (result) {
            // A failed write keeps the waveform in memory only; a later run computes it again.
            savePeaksFile(diskPathForKey(job.key), *result);
            const QString what =
                result->hasSound
                    ? QStringLiteral("%1 s of sound").arg(QString::number(result->seconds, 'f', 1))
                    : QStringLiteral("no sound");
            qInfo("[wave] %s: %s in %.1f s", name.constData(), qPrintable(what), seconds);
            // The job counts as running until its file is on disk, so waitIdle means stored.
            std::lock_guard lock(m_mutex);
            m_current.clear();
        } else if (!stopping) {
            qInfo("[wave] %s: paused after %.1f s - continues after SHOW MODE", name.constData(),
                  seconds);
        }
        // While the destructor waits for this thread, nothing is announced any more.
        if (!stopping)
            notifyChanged();
    }
}

QImage waveTileImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int width = std::clamp(requestedSize.width() < 1 ? 400 : requestedSize.width(), 1, 8192);
    const int height =
        std::clamp(requestedSize.height() < 1 ? 40 : requestedSize.height(), 1, 2048);
    if (size)
        *size = QSize(width, height);
    QImage blank(width, height, QImage::Format_RGBA8888_Premultiplied);
    blank.fill(Qt::transparent);

    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() < 5)
        return blank;
    double start = parts.at(0).toDouble();
    double span = parts.at(1).toDouble();
    bool colourOk = false;
    quint32 colour = parts.at(2).toUInt(&colourOk, 16);
    if (!colourOk)
        colour = 0x9fd8ff;
    const QString source = QUrl::fromPercentEncoding(parts.mid(4).join(QLatin1Char('/')).toUtf8());

    WaveCache *cache = WaveCache::instance();
    const WavePeaksPtr peaks = cache ? cache->peaksFor(source) : WavePeaksPtr{};
    if (!peaks)
        return blank;
    const double k = conformFactorOf(source);
    start *= k;
    span *= k;
    const QImage drawn = drawWavePeaks(*peaks, start, span, width, height, colour);
    return drawn.isNull() ? blank : drawn;
}
