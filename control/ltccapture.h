#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

// An audio input that the LTC reader captures from: float samples, interleaved, at the input's
// own rate. The audio engine provides the real one; tests put in their own.
struct LtcCaptureFormat {
    int sampleRate = 48000;
    int channels = 1;
};

class LtcCapture
{
public:
    virtual ~LtcCapture();
    // {"name": friendly name, "id": input id} per input that can be captured.
    virtual QVariantList devices() = 0;
    // Opens input `id`, the system's default input when it is empty. A named input that is not
    // present is never replaced by the default: false with `missing` set.
    virtual bool open(const QString &id, LtcCaptureFormat *format, QString *deviceName,
                      bool *missing, QString *error) = 0;
    // Waits at most `timeoutMs` for samples and copies up to `maxFrames` frames; 0 when none came,
    // -1 when the input ended.
    virtual long long read(float *interleaved, long long maxFrames, int timeoutMs) = 0;
    virtual void close() = 0;
};

using LtcCaptureFactory = std::function<std::unique_ptr<LtcCapture>()>;

// The maker of capture inputs that every LTC reader uses; none by default (the reader then
// reports that it cannot capture).
void setLtcCaptureFactory(LtcCaptureFactory factory);
std::unique_ptr<LtcCapture> makeLtcCapture();
