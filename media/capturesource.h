#pragma once

#include "media/capturesample.h"
#include "media/liveinputsource.h"

#include <atomic>

class CaptureDevice;

// A camera or capture device ("capture://" followed by its device path or name). Its thread
// connects the device in up to five formats until one is readable, converts each sample into
// UYVY or RGBA8, follows SETUP's switch, declares the input dead after 2 s without samples, and
// carries out the calibration's exposure requests.
class CaptureSource : public LiveInputSource
{
public:
    explicit CaptureSource(const QString &deviceIdentity);
    ~CaptureSource() override;

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    // 1 lock, 2 one step darker, 0 restore; 1 done, 0 refused or not answered within ~1 s.
    int setExposureLock(int command) override;
    // Also while the device is still being connected: there is no picture to show yet.
    bool isOffline() override;

protected:
    void run() override;

private:
    struct Saved {
        bool saved = false;
        long value[3] = {0, 0, 0};
        long flags[3] = {0, 0, 0};
        bool present[3] = {false, false, false};
    };

    std::unique_ptr<CaptureDevice> buildGraph();
    void handleSample(const QByteArray &sample);
    void markAlive();
    bool applyExposureRequest(CaptureDevice *device, int request);
    void answerExposure(CaptureDevice *device);

    const QByteArray m_deviceId;
    CaptureGeometry m_geometry; // the thread's own: written before the device runs
    LiveFrame m_spare;
    Saved m_saved;
    std::atomic<bool> m_built{false};
    std::atomic<int64_t> m_lastFrameMs{0};
    std::atomic<bool> m_droppedWarned{false};
    std::atomic<int> m_exposureRequest{-1};
    std::atomic<int> m_exposureResult{0};
    std::atomic<int> m_exposureAnswers{0};
};
