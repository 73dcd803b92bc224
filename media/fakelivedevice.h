#pragma once

#include "media/livedevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// A video device fed by hand, for tests and self-tests. The feed outlives the device, so the
// test keeps pushing pictures and reading counters while a source owns the device.
class FakeLiveDevice : public LiveDevice
{
public:
    struct Feed {
        void push(const LiveFrame &frame);
        int openCount();
        int closeCount();
        // The last exposure command the device received (0: none yet).
        int lastExposureCommand();

        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<LiveFrame> frames;
        QString mode;
        int opens = 0;
        int closes = 0;
        int exposureCommand = 0;
        bool exposureSupported = true;
    };

    explicit FakeLiveDevice(std::shared_ptr<Feed> feed);
    ~FakeLiveDevice() override;

    bool waitFrame(LiveFrame &frame, int timeoutMs) override;
    QString modeText() override;
    int setExposureLock(int command) override;

    // A frame of one colour (Rgba8: r, g, b, a per pixel; Uyvy: the bytes repeated per word).
    static LiveFrame solidFrame(int width, int height, int format, const uint8_t bytes[4]);

private:
    std::shared_ptr<Feed> m_feed;
};
