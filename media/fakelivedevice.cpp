#include "media/fakelivedevice.h"

#include "media/iframesource.h"

#include <chrono>

void FakeLiveDevice::Feed::push(const LiveFrame &frame)
{
    {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    arrived.notify_all();
}

int FakeLiveDevice::Feed::openCount()
{
    std::lock_guard lock(mutex);
    return opens;
}

int FakeLiveDevice::Feed::closeCount()
{
    std::lock_guard lock(mutex);
    return closes;
}

int FakeLiveDevice::Feed::lastExposureCommand()
{
    std::lock_guard lock(mutex);
    return exposureCommand;
}

FakeLiveDevice::FakeLiveDevice(std::shared_ptr<Feed> feed)
    : m_feed(std::move(feed))
{
    std::lock_guard lock(m_feed->mutex);
    ++m_feed->opens;
}

FakeLiveDevice::~FakeLiveDevice()
{
    std::lock_guard lock(m_feed->mutex);
    ++m_feed->closes;
}

bool FakeLiveDevice::waitFrame(LiveFrame &frame, int timeoutMs)
{
    std::unique_lock lock(m_feed->mutex);
    if (!m_feed->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_feed->frames.empty(); }))
        return false;
    frame = std::move(m_feed->frames.front());
    m_feed->frames.pop_front();
    return true;
}

QString FakeLiveDevice::modeText()
{
    std::lock_guard lock(m_feed->mutex);
    return m_feed->mode;
}

int FakeLiveDevice::setExposureLock(int command)
{
    std::lock_guard lock(m_feed->mutex);
    if (!m_feed->exposureSupported)
        return 0;
    m_feed->exposureCommand = command;
    return 1;
}

LiveFrame FakeLiveDevice::solidFrame(int width, int height, int format, const uint8_t bytes[4])
{
    LiveFrame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.rowBytes = sourceRowBytes(format, width);
    frame.pixels.resize(qsizetype(frame.rowBytes) * height);
    for (qsizetype i = 0; i + 3 < frame.pixels.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            frame.pixels[i + k] = char(bytes[k]);
    return frame;
}
