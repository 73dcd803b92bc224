#include "media/liveinputsource.h"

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
{
    // Throws std::system_error to the factory's caller when the thread cannot start.
    m_thread = std::thread([this] { captureLoop(); });
}

LiveInputSource::~LiveInputSource()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LiveInputSource::waitForWake(int timeoutMs)
{
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return m_stop.load() || m_exposureWaiting.load(); });
}

void LiveInputSource::captureLoop()
{
    armCrashStackForThisThread();
    std::unique_ptr<LiveDevice> device;
    while (!m_stop) {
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
            device = openLiveDevice(m_kind, m_identity);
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
        if (frame.rowBytes <= 0 || frame.pixels.size() < qsizetype(frame.rowBytes) * frame.height)
            continue; // a short picture would make every copy read past its end
        {
            std::lock_guard lock(m_frameMutex);
            m_frame = std::move(frame);
            m_hasFrame = true;
            m_mode = device->modeText();
        }
        m_arrivalNs = now;
        m_received.fetch_add(1);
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
    if (!m_hasFrame)
        return false;
    w = m_frame.width;
    h = m_frame.height;
    seq = m_received.load();
    return true;
}

void LiveInputSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_frameMutex);
    if (!m_hasFrame || !dst)
        return;
    const int rowBytes = std::min(sourceRowBytes(m_frame.format, w), m_frame.rowBytes);
    const int rows = std::min(h, m_frame.height);
    if (rowBytes <= 0 || dstPitch < rowBytes)
        return;
    auto *out = static_cast<uint8_t *>(dst);
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + size_t(y) * dstPitch, m_frame.pixels.constData() + size_t(y) * m_frame.rowBytes,
                    size_t(rowBytes));
}

bool LiveInputSource::copyFrameAt(double, void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_frameMutex);
    if (!m_hasFrame || !dst || w != m_frame.width || h != m_frame.height)
        return false;
    const int rowBytes = sourceRowBytes(m_frame.format, w);
    if (rowBytes <= 0 || rowBytes > m_frame.rowBytes || dstPitch < rowBytes)
        return false;
    auto *out = static_cast<uint8_t *>(dst);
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

bool LiveInputSource::isOffline()
{
    return !m_deviceOpen.load() || steadyNs() - m_signalNs.load() > kSignalLostNs;
}

bool LiveInputSource::isLive()
{
    return true;
}

void LiveInputSource::storeActive(bool active)
{
    m_active = active;
}

void LiveInputSource::storeEnabled(bool enabled)
{
    m_enabled = enabled;
    m_wake.notify_all();
}

QString LiveInputSource::deviceModeText()
{
    std::lock_guard lock(m_frameMutex);
    return m_deviceOpen.load() ? m_mode : QString();
}
