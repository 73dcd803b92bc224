#pragma once

#include <QString>
#include <QtGlobal>

class IFrameSource;

// What a calibration scan drives: the output that shows the patterns, the camera pool and the
// clock it waits on. The program uses the presenter and the source pool; tests put fakes here.
// Every call comes from the scan thread.
class CalibrationRig
{
public:
    virtual ~CalibrationRig() = default;
    // False while there is no presenter to show patterns.
    virtual bool presenterReady() = 0;
    // Size of output idx and whether it is open as a window; false without a presenter.
    virtual bool outputSize(int idx, int &w, int &h, bool &open) = 0;
    virtual void setPattern(int idx, int code) = 0;
    // Frames the output has finished showing this pattern (0 for another pattern).
    virtual int framesShown(int idx, int code) = 0;
    virtual IFrameSource *acquireCamera(const QString &holder, const QString &url) = 0;
    virtual void releaseCamera(IFrameSource *source, const QString &holder) = 0;
    // A steady clock in milliseconds and a wait on it.
    virtual qint64 nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
};
