#pragma once

#include "media/iframesource.h"
#include "media/livedevice.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// What every live input shares: its own capture thread, which opens the device (retrying while
// it is absent), takes its pictures and keeps the newest one. The kinds differ only in which
// operations they offer, so each kind overrides the slots it provides and forwards here.
class LiveInputSource : public IFrameSource
{
public:
    ~LiveInputSource() override;

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    bool copyFrameAt(double t, void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    // Pictures received while in use.
    int frameCounter() override;
    // No device, or no picture for 2 s.
    bool isOffline() override;
    bool isLive() override;

    const QString &kind() const { return m_kind; }
    const QString &identity() const { return m_identity; }

protected:
    // Starts the capture thread; kind is the URL scheme without "://".
    LiveInputSource(const QString &kind, const QString &identity, int idleFormat);

    void storeActive(bool active);
    void storeEnabled(bool enabled);
    bool enabledFlag() const { return m_enabled.load(); }
    bool deviceOpen() const { return m_deviceOpen.load(); }
    int64_t arrivalNs() const { return m_arrivalNs.load(); }
    QString deviceModeText();
    // Hands the command to the capture thread and waits up to 50 x 20 ms for its answer.
    int requestExposureLock(int command);

private:
    void captureLoop();
    void waitForWake(int timeoutMs);
    void serveExposureRequest(LiveDevice *device);

    const QString m_kind;
    const QString m_identity;
    const int m_idleFormat;

    std::atomic<bool> m_active{true};
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_deviceOpen{false};
    std::atomic<int64_t> m_arrivalNs{0};
    std::atomic<int64_t> m_signalNs{0}; // last picture from the device, used or not
    std::atomic<int> m_received{0};
    std::atomic<bool> m_exposureWaiting{false};

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;

    std::mutex m_frameMutex; // the newest picture and the mode text
    LiveFrame m_frame;
    bool m_hasFrame = false;
    QString m_mode;

    std::mutex m_exposureMutex; // one exposure request at a time
    std::mutex m_exposureStateMutex;
    std::condition_variable m_exposureAnswered;
    int m_exposureRequest = 0;
    bool m_exposurePending = false;
    int m_exposureAnswer = 0;
    bool m_exposureDone = false;

    std::thread m_thread;
};
