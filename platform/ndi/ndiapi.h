#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

// The NDI runtime's calls as the program makes them: finders, receivers and senders. The runtime
// is not part of this platform: the program installs a backend whose create calls fail, tests
// install an in-process network.

struct NdiSourceInfo {
    QByteArray name;    // full NDI name, "MACHINE (sender)"
    QByteArray address;
};

// The runtime's four-character codes: first character in the lowest byte.
constexpr uint32_t ndiFourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}
constexpr uint32_t kNdiFourccRgba = ndiFourcc("RGBA");
constexpr uint32_t kNdiFourccBgra = ndiFourcc("BGRA");
// The runtime makes up the time code itself.
constexpr int64_t kNdiTimecodeSynthesize = INT64_MAX;

struct NdiVideoFrame {
    int width = 0;
    int height = 0;
    uint32_t fourCC = kNdiFourccRgba;
    int frameRateN = 0;
    int frameRateD = 0;
    // 0: the runtime takes width / height.
    float pictureAspectRatio = 0.0f;
    bool progressive = true;
    int64_t timecode = kNdiTimecodeSynthesize;
    int lineStride = 0;
    const uint8_t *data = nullptr;
    int64_t timestamp = 0;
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

// Destroying the sender takes it off the network.
class NdiSender
{
public:
    virtual ~NdiSender();
    // Returns when the runtime has taken the pixels.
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
