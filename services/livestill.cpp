#include "services/livestill.h"

#include <QDeadlineTimer>
#include <QThread>

#include <mutex>

namespace
{

std::mutex &sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

LiveStillSource &installedSource()
{
    static LiveStillSource source;
    return source;
}

LiveStillSource currentSource()
{
    const std::lock_guard lock(sourceMutex());
    return installedSource();
}

constexpr int pollIntervalMs = 10;

} // namespace

void setLiveStillSource(LiveStillSource source)
{
    const std::lock_guard lock(sourceMutex());
    installedSource() = std::move(source);
}

bool isLiveStillUrl(const QByteArray &url)
{
    for (const char *scheme : {"capture://", "decklink://", "aja://", "spout://", "ndi://"}) {
        if (url.startsWith(scheme))
            return true;
    }
    return false;
}

bool grabLiveStill(const QByteArray &url, QByteArray *rgba, int *width, int *height, int timeoutMs)
{
    rgba->clear();
    *width = 0;
    *height = 0;
    if (!isLiveStillUrl(url))
        return false;
    const LiveStillSource source = currentSource();
    if (!source)
        return false;
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    for (;;) {
        QByteArray pixels;
        int w = 0;
        int h = 0;
        if (source(url, &pixels, &w, &h) && w > 0 && h > 0 && pixels.size() >= qint64(w) * h * 4) {
            *rgba = pixels;
            *width = w;
            *height = h;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(qMin<qint64>(pollIntervalMs, qMax<qint64>(deadline.remainingTime(), 1)));
    }
}
