#pragma once

#include "platform/capture/captureapi.h"

// Capture devices through V4L2: the /dev/video nodes with the capture capability, read with the
// read() transfer. Formats the device does not produce itself are refused.
class V4l2CaptureApi : public CaptureApi
{
public:
    bool enumerate(QList<CaptureDeviceEntry> &devices) override;
    std::unique_ptr<CaptureDevice> open(const QString &id) override;
};
