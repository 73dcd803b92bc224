#include "media/liveinputsource.h"

#include "media/liveframecounter.h"
#include "platform/crash/crashhandlers.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kRetryOpenMs = 500;
constexpr int kDisabledPollMs = 100;
constexpr int kFrameWaitMs = 20;
constexpr int64_t kSignalLostNs = 2'000'000'000;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LiveInputSource::LiveInputSource(const QString &kind, const QString &identity, int idleFormat)
    : m_kind(kind)
    , m_identity(identity)
    , m_idleFormat(idleFormat)
    , m_clock(liveClock())
{
}

LiveInputSource::~LiveInputSource()
{
    stopThread();
}

void LiveInputSource::startThread()
{
    // Throws std::system_error to the factory's caller when the thread cannot start.
    m_thread = std::thread([this] { threadMain(); });
}

void LiveInputSource::stopThread()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_running = false;
    }
    m_wake.notify_all();
    m_clock->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void LiveInputSource::threadMain()
{
    armCrashStackForThisThread();
    run();
}

bool LiveInputSource::sleepMs(int ms)
{
    if (!m_running.load())
        return false;
    m_clock->sleepMs(ms, m_running);
    return m_running.load();
}

void LiveInputSource::storeEnabled(bool enabled)
{
    m_enabled = enabled;
    m_wake.notify_all();
}

void LiveInputSource::publishFrame(LiveFrame &frame)
{
    {
        std::lock_guard lock(m_frameMutex);
        std::swap(m_frame, frame);
        m_hasFrame = true;
    }
    m_arrivalNs = steadyNs();
    m_received.fetch_add(1);
    addLiveFrame();
}

bool LiveInputSource::storedSize(int &w, int &h)
{
    std::lock_guard lock(m_frameMutex);
    w = m_hasFrame ? m_frame.width : 0;
    h = m_hasFrame ? m_frame.height : 0;
    return m_hasFrame;
}

bool LiveInputSource::runInstalledDevice()
{
    LiveDeviceOpener opener = installedLiveDeviceOpener();
    if (!opener)
        return false;
    m_installed = true;
    installedLoop(std::move(opener));
    return true;
}

void LiveInputSource::waitForWake(int timeoutMs)
{
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return !m_running.load() || m_exposureWaiting.load(); });
}

void LiveInputSource::installedLoop(LiveDeviceOpener opener)
{
    std::unique_ptr<LiveDevice> device;
    while (m_running) {
        if (!m_enabled.load()) {
            // Switched off in SETUP: give the device back and deliver nothing.
            if (device) {
                device.reset();
                m_deviceOpen = false;
            }
            serveExposureRequest(nullptr);
            waitForWake(kDisabledPollMs);
            continue;
        }
        if (!device) {
            device = opener(m_kind, m_identity);
            if (!device) {
                serveExposureRequest(nullptr);
                waitForWake(kRetryOpenMs);
                continue;
            }
            {
                std::lock_guard lock(m_frameMutex);
                m_mode = device->modeText();
            }
            m_signalNs = steadyNs();
            m_deviceOpen = true;
        }
        serveExposureRequest(device.get());
        LiveFrame frame;
        if (!device->waitFrame(frame, kFrameWaitMs))
            continue;
        const int64_t now = steadyNs();
        m_signalNs = now;
        if (!m_active.load() || frame.width <= 0 || frame.height <= 0)
            continue; // nobody shows it: skip the frame handling
        if (frame.rowBytes < sourceRowBytes(frame.format, frame.width) ||
            frame.pixels.size() < qsizetype(frame.rowBytes) * frame.height)
            continue; // a short picture would make every copy read past its end
        {
            std::lock_guard lock(m_frameMutex);
            m_mode = device->modeText();
        }
        publishFrame(frame);
    }
    m_deviceOpen = false;
    device.reset();
    serveExposureRequest(nullptr);
}

void LiveInputSource::serveExposureRequest(LiveDevice *device)
{
    std::lock_guard lock(m_exposureStateMutex);
    if (!m_exposurePending)
        return;
    m_exposurePending = false;
    m_exposureWaiting = false;
    m_exposureAnswer = device ? device->setExposureLock(m_exposureRequest) : 0;
    m_exposureDone = true;
    m_exposureAnswered.notify_all();
}

int LiveInputSource::requestExposureLock(int command)
{
    std::lock_guard serial(m_exposureMutex);
    std::unique_lock lock(m_exposureStateMutex);
    m_exposureRequest = command;
    m_exposurePending = true;
    m_exposureDone = false;
    {
        // Wakes a thread that is waiting for its device to appear, so it answers at once.
        std::lock_guard wake(m_wakeMutex);
        m_exposureWaiting = true;
    }
    m_wake.notify_all();
    for (int step = 0; step < 50 && !m_exposureDone; ++step)
        m_exposureAnswered.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_exposureDone; });
    m_exposureWaiting = false;
    if (!m_exposureDone) {
        m_exposurePending = false; // no answer: the thread must not act on it later
        return 0;
    }
    return m_exposureAnswer;
}

bool LiveInputSource::latestFrameInfo(int &w, int &h, int &seq)
{
    std::lock_guard lock(m_frameMutex);
    if (!m_hasFrame || m_frame.width <= 0 || m_frame.height <= 0)
        return false;
    w = m_frame.width;
    h = m_frame.height;
    seq = m_received.load();
    return true;
}

void LiveInputSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    copyFrameAt(-1.0, dst, dstPitch, w, h);
}

bool LiveInputSource::copyFrameAt(double, void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_frameMutex);
    if (!m_hasFrame || !dst || w != m_frame.width || h != m_frame.height)
        return false;
    const int rowBytes = sourceRowBytes(m_frame.format, w);
    if (rowBytes <= 0 || rowBytes > m_frame.rowBytes || dstPitch < rowBytes ||
        m_frame.pixels.size() < qsizetype(m_frame.rowBytes) * h)
        return false;
    auto *out = static_cast<uint8_t *>(dst);
    if (dstPitch == rowBytes && m_frame.rowBytes == rowBytes) {
        std::memcpy(out, m_frame.pixels.constData(), size_t(rowBytes) * size_t(h));
        return true;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(out + size_t(y) * dstPitch, m_frame.pixels.constData() + size_t(y) * m_frame.rowBytes,
                    size_t(rowBytes));
    return true;
}

int LiveInputSource::pixelFormat()
{
    std::lock_guard lock(m_frameMutex);
    return m_hasFrame ? m_frame.format : m_idleFormat;
}

int LiveInputSource::frameCounter()
{
    return m_received.load();
}

int64_t LiveInputSource::lastArrivalTime()
{
    return m_arrivalNs.load();
}

bool LiveInputSource::isOffline()
{
    if (m_installed.load())
        return !m_deviceOpen.load() || steadyNs() - m_signalNs.load() > kSignalLostNs;
    return m_offline.load();
}

bool LiveInputSource::isLive()
{
    return true;
}

QString LiveInputSource::deviceModeText()
{
    std::lock_guard lock(m_frameMutex);
    return m_deviceOpen.load() ? m_mode : QString();
}
