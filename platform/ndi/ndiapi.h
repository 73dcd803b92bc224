#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

// The NDI runtime's calls as the program makes them: finders, receivers and senders. The runtime
// is not part of this platform: the program installs a backend whose create calls fail, tests
// install an in-process network. The output side adds its calls to the sender when it is built.

struct NdiSourceInfo {
    QByteArray name;    // full NDI name, "MACHINE (sender)"
    QByteArray address;
};

struct NdiVideoFrame {
    int width = 0;
    int height = 0;
    int frameRateN = 0;
    int frameRateD = 0;
    int lineStride = 0;
    const uint8_t *data = nullptr;
};

enum class NdiCaptureResult { None, Video, Error, StatusChange };

constexpr int kNdiColorRgbxRgba = 2;
constexpr int kNdiBandwidthHighest = 100;

class NdiFinder
{
public:
    virtual ~NdiFinder();
    // Waits up to timeoutMs for the source list to change; true when it did.
    virtual bool waitForSources(int timeoutMs) = 0;
    virtual QList<NdiSourceInfo> currentSources() = 0;
};

class NdiReceiver
{
public:
    virtual ~NdiReceiver();
    virtual int connections() = 0;
    // Video only; a Video result holds the frame until freeVideo.
    virtual NdiCaptureResult captureVideo(NdiVideoFrame &frame, int timeoutMs) = 0;
    virtual void freeVideo(NdiVideoFrame &frame) = 0;
};

class NdiSender
{
public:
    virtual ~NdiSender();
    virtual bool sendVideo(const NdiVideoFrame &frame) = 0;
};

struct NdiReceiverSettings {
    NdiSourceInfo source;
    int colorFormat = kNdiColorRgbxRgba;
    int bandwidth = kNdiBandwidthHighest;
    bool allowVideoFields = false;
    QByteArray receiverName;
};

class NdiApi
{
public:
    virtual ~NdiApi();
    virtual bool initialize() = 0;
    // Default settings; null when it cannot be created.
    virtual std::unique_ptr<NdiFinder> createFinder() = 0;
    virtual std::unique_ptr<NdiReceiver> createReceiver(const NdiReceiverSettings &settings) = 0;
    virtual std::unique_ptr<NdiSender> createSender(const QByteArray &name, bool clockVideo, bool clockAudio) = 0;
};

// The installed backend; without one, the runtime is missing and every create call fails.
std::shared_ptr<NdiApi> ndiApi();
void setNdiApi(std::shared_ptr<NdiApi> api);
// Initialises the runtime once per process, for the receivers and the shared finder alike; the
// result is not consulted.
void initNdiOnce();
