#pragma once

#include "media/iframesource.h"
#include "media/liveclock.h"
#include "media/livedevice.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// What every live input shares: the store of its newest frame (copied out only at its exact
// size), its counters and offline flag, and one thread of its own. Each kind runs its own loop
// on that thread (run()), talking to its device interface. A device opener installed with
// setLiveDeviceOpener (tests, the calibration's synthetic camera) replaces the kind's loop with
// the shared loop over that device.
class LiveInputSource : public IFrameSource
{
public:
    ~LiveInputSource() override;

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    // Copies nothing unless w and h are the stored frame's size.
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    bool copyFrameAt(double t, void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    int frameCounter() override;
    int64_t lastArrivalTime() override;
    bool isOffline() override;
    bool isLive() override;

    const QString &kind() const { return m_kind; }
    const QString &identity() const { return m_identity; }

protected:
    // kind is the URL scheme without "://".
    LiveInputSource(const QString &kind, const QString &identity, int idleFormat);

    // Starts the thread; the derived constructor calls it last.
    void startThread();
    // Stops and joins the thread; the derived destructor calls it first.
    void stopThread();
    // The kind's own loop; returns when running() clears.
    virtual void run() = 0;

    bool running() const { return m_running.load(); }
    // Sleeps on the live clock; false when the thread is stopping.
    bool sleepMs(int ms);
    int64_t nowMs() { return m_clock->nowMs(); }
    const std::shared_ptr<LiveClock> &clock() const { return m_clock; }

    // Publishes a frame: swaps it into the store (the caller gets the old buffer back to reuse),
    // counts it here and in the process-wide live-frame counter.
    void publishFrame(LiveFrame &frame);
    // Sets the offline flag; returns its previous value.
    bool exchangeOffline(bool offline) { return m_offline.exchange(offline); }
    bool offlineFlag() const { return m_offline.load(); }
    bool storedSize(int &w, int &h);
    std::mutex &frameMutex() { return m_frameMutex; }

    // The shared loop over an installed test device; false (without running) when none is installed.
    bool runInstalledDevice();
    bool usesInstalledDevice() const { return m_installed.load(); }
    void storeActive(bool active) { m_active = active; }
    void storeEnabled(bool enabled);
    bool activeFlag() const { return m_active.load(); }
    bool enabledFlag() const { return m_enabled.load(); }
    bool deviceOpen() const { return m_deviceOpen.load(); }
    void setDeviceOpen(bool open) { m_deviceOpen = open; }
    QString deviceModeText();
    // Installed device only: hands the command to the thread and waits up to 50 x 20 ms.
    int requestExposureLock(int command);

private:
    void threadMain();
    void installedLoop(LiveDeviceOpener opener);
    void waitForWake(int timeoutMs);
    void serveExposureRequest(LiveDevice *device);

    const QString m_kind;
    const QString m_identity;
    const int m_idleFormat;
    const std::shared_ptr<LiveClock> m_clock;

    std::atomic<bool> m_running{true};
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_offline{false};
    std::atomic<bool> m_installed{false};
    std::atomic<bool> m_deviceOpen{false};
    std::atomic<int64_t> m_arrivalNs{0};
    std::atomic<int64_t> m_signalNs{0}; // installed device: last picture, used or not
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
