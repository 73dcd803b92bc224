#pragma once

#include "outputs/calibrationrig.h"

// The program's calibration rig: the process-wide output presenter, the frame-source pool and
// the steady clock.
class PresenterRig : public CalibrationRig
{
public:
    bool presenterReady() override;
    bool outputSize(int idx, int &w, int &h, bool &open) override;
    void setPattern(int idx, int code) override;
    int framesShown(int idx, int code) override;
    IFrameSource *acquireCamera(const QString &holder, const QString &url) override;
    void releaseCamera(IFrameSource *source, const QString &holder) override;
    qint64 nowMs() override;
    void sleepMs(int ms) override;
};
