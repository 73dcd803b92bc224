#pragma once

#include "platform/capture/captureapi.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

// Capture devices made by hand for tests: each device answers the format attempts as scripted,
// delivers the samples pushed into it and keeps camera controls with ranges.
class FakeCaptureApi : public CaptureApi
{
public:
    struct Control {
        long value = 0;
        long flags = kCaptureAutoFlag;
        long minimum = 0;
        long maximum = 0;
        long step = 1;
        bool present = true;
        bool acceptsManual = true;
    };

    // The state of one device, shared with the test while a source holds it open.
    struct Device {
        void push(const QByteArray &sample);
        int runs();
        int stops();
        int opens();
        long control(CaptureControl c);
        long controlFlags(CaptureControl c);

        std::mutex mutex;
        std::condition_variable arrived;
        CaptureDeviceEntry entry;
        // Attempt number -> the connection it gives; an attempt not listed is refused.
        std::map<int, CaptureConnection> attempts;
        std::deque<QByteArray> samples;
        std::map<CaptureControl, Control> controls;
        int openCount = 0;
        int runCount = 0;
        int stopCount = 0;
        bool openable = true;
        // Runs (unlocked) when a source connects the device; a test may block in it.
        std::function<void()> onConnect;
    };

    std::shared_ptr<Device> addDevice(const QString &name, const QString &path);
    // A device the system lists but whose description cannot be read.
    void addUnreadable(const QString &node, int error);
    // An enumeration that fails even with devices present.
    void setCategoryBroken(bool broken);

    bool enumerate(QList<CaptureDeviceEntry> &devices) override;
    std::unique_ptr<CaptureDevice> open(const QString &id) override;

private:
    std::mutex m_mutex;
    QList<std::shared_ptr<Device>> m_devices;
    bool m_broken = false;
};
