#include "media/clocksource.h"

#include "media/drawtarget.h"

#include <QDateTime>

#include <ctime>

namespace {

constexpr int kDialSize = 1015;

int64_t systemMsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ClockSource::ClockSource(const QString &text)
    : m_options(parseClockUrl(text))
    , m_canvas(size_t(kGeneratedWidth) * kGeneratedHeight * 4, 0)
    , m_clock(systemMsSinceEpoch)
{
    if (m_options.dial.isEmpty())
        return;
    QImage image(m_options.dial);
    if (image.isNull()) {
        qWarning("[clock] dial image not loaded: %s - drawing the built-in dial instead",
                 qUtf8Printable(m_options.dial));
        return;
    }
    // Smooth scaling may work premultiplied; the canvas wants straight alpha.
    m_dial = image.convertToFormat(QImage::Format_RGBA8888)
                 .scaled(kDialSize, kDialSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGBA8888);
}

void ClockSource::setWallClock(WallClock clock)
{
    std::lock_guard lock(m_canvasMutex);
    m_clock = clock ? std::move(clock) : WallClock(systemMsSinceEpoch);
}

int ClockSource::counterFor(int64_t ms) const
{
    // Fiftieths since 1970 do not fit an int; the counter only has to change, so it wraps.
    const int64_t value = m_options.analog && m_options.smooth ? ms / 20 : ms / 1000;
    return int(uint32_t(uint64_t(value)));
}

void ClockSource::redraw(int64_t ms)
{
    const time_t secs = time_t(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    DrawTarget target{m_canvas.data(), kGeneratedWidth, kGeneratedHeight, m_options.colour[0],
                      m_options.colour[1], m_options.colour[2]};
    if (m_options.analog)
        target.drawAnalogClock(local.tm_hour, local.tm_min, local.tm_sec, double(ms % 1000) / 1000.0,
                               m_options, m_dial);
    else
        target.drawDigitalClock(local.tm_hour, local.tm_min, local.tm_sec, m_options);
}

bool ClockSource::latestFrameInfo(int &w, int &h, int &seq)
{
    w = kGeneratedWidth;
    h = kGeneratedHeight;
    seq = frameCounter();
    return true;
}

void ClockSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_canvasMutex);
    const int64_t ms = m_clock();
    const int c = counterFor(ms);
    if (c != m_drawnFor) {
        redraw(ms);
        m_drawnFor = c;
    }
    copyCanvasRows(m_canvas.data(), dst, dstPitch, w, h);
}

int ClockSource::pixelFormat()
{
    return Rgba8;
}

bool ClockSource::hasAlpha()
{
    return true;
}

int ClockSource::frameCounter()
{
    std::lock_guard lock(m_canvasMutex);
    return counterFor(m_clock());
}

bool ClockSource::isOffline()
{
    return false;
}
