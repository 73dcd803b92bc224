#pragma once

#include "platform/capture/captureapi.h"

// Capture devices through V4L2 and libv4l2: the /dev/video nodes with the capture capability,
// read with libv4l2's read transfer. libv4l2 converts what the camera sends (MJPG among others)
// into the RGB24, RGB32 and YUYV that the later format attempts ask for.
class V4l2CaptureApi : public CaptureApi
{
public:
    bool enumerate(QList<CaptureDeviceEntry> &devices) override;
    std::unique_ptr<CaptureDevice> open(const QString &id) override;
};
