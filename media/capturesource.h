#pragma once

#include "media/liveinputsource.h"

// A camera or capture device ("capture://" followed by its system device path).
class CaptureSource : public LiveInputSource
{
public:
    explicit CaptureSource(const QString &deviceIdentity);

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    int64_t lastArrivalTime() override;
    int setExposureLock(int command) override;
};
