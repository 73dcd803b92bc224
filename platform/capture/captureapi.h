#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// The machine's video capture devices (cameras, USB and PCI capture cards) as the capture source
// and the device list use them. The real backend is V4L2; tests install a fake.

// One device of the video input category, in the system's order.
struct CaptureDeviceEntry {
    QString name;      // the driver's card name; empty when it could not be read
    QString path;      // the stable device path (the by-id link, else the node)
    QString node;      // what the system calls the device when nothing else is known
    int readError = 0; // errno of a device whose description could not be read; 0 when read
};

// The picture format a device connected with.
struct CaptureConnection {
    uint32_t subtype = 0; // first 32 bits of the media subtype (a FourCC read little-endian)
    int width = 0;
    int height = 0;       // negative: rows arrive top row first
    int bitsPerPixel = 0; // 0: unknown (taken as 24)
    int stride = 0;       // bytes per row as the device states it; 0 when it states none
};

// Camera controls the exposure lock saves, sets to manual and restores.
enum class CaptureControl { Exposure, Gain, WhiteBalance };
constexpr long kCaptureAutoFlag = 1;
constexpr long kCaptureManualFlag = 2;

class CaptureDevice
{
public:
    virtual ~CaptureDevice();
    // Connects the device for one format attempt: 0 the device's current format, 1 RGB24, 2 RGB32,
    // 3 YUY2 at the device's own size and rate, 4 RGB24 in the device's own mode. False with the
    // system's error code when the device refuses.
    virtual bool connect(int attempt, CaptureConnection &out, int &error) = 0;
    virtual bool run() = 0;
    virtual void stop() = 0;
    // Waits up to timeoutMs for the next sample; false when none came.
    virtual bool readSample(QByteArray &sample, int timeoutMs) = 0;
    virtual bool getControl(CaptureControl control, long &value, long &flags) = 0;
    virtual bool setControl(CaptureControl control, long value, long flags) = 0;
    virtual bool controlRange(CaptureControl control, long &minimum, long &maximum, long &step) = 0;
};

class CaptureApi
{
public:
    virtual ~CaptureApi();
    // False when the category cannot be enumerated or holds no device.
    virtual bool enumerate(QList<CaptureDeviceEntry> &devices) = 0;
    // The first device whose path, else whose name, equals the id; null when none does.
    virtual std::unique_ptr<CaptureDevice> open(const QString &id) = 0;
};

// The installed backend (V4L2 until a test installs another); never null.
std::shared_ptr<CaptureApi> captureApi();
// An empty pointer restores V4L2.
void setCaptureApi(std::shared_ptr<CaptureApi> api);
