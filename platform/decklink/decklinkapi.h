#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The DeckLink driver's calls as the program makes them: the iterator's devices in their fixed
// order, each device's attributes, status, input, output, configuration and card profiles. The
// driver is not part of this platform: the program installs a backend without cards, tests
// install a fake.

// Four-character codes: first character in the most significant byte.
constexpr uint32_t deckFourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

constexpr uint32_t kDeckDuplexMode = deckFourcc("dupx");
constexpr uint32_t kDeckDuplexInactive = deckFourcc("dxin");
constexpr uint32_t kDeckTopologicalId = deckFourcc("toid");
constexpr uint32_t kDeckProfileId = deckFourcc("prid");
constexpr uint32_t kDeckSubDeviceIndex = deckFourcc("subi");
constexpr uint32_t kDeckPersistentId = deckFourcc("peid");
constexpr uint32_t kDeckFormatDetection = deckFourcc("infd");
constexpr uint32_t kDeckSignalLocked = deckFourcc("visl");
constexpr uint32_t kDeckCurrentInputMode = deckFourcc("dvim");
constexpr uint32_t kDeckPixelFormat2vuy = deckFourcc("2vuy");
constexpr uint32_t kDeckMode1080i50 = deckFourcc("Hi50");
constexpr uint32_t kDeckFieldLowerFirst = deckFourcc("lowr");
constexpr uint32_t kDeckFieldUpperFirst = deckFourcc("uppr");
constexpr uint32_t kDeckFieldProgressive = deckFourcc("prog");
constexpr uint32_t kDeckVideoOutputConnection = deckFourcc("vocn");
constexpr int64_t kDeckConnectionSdi = 1;
constexpr uint32_t kDeckConversionNone = deckFourcc("none");
constexpr uint32_t kDeckBufferAccessWrite = 2;
constexpr uint32_t kDeckEnableFormatDetection = 1;
constexpr uint32_t kDeckEventModeChanged = 1;
constexpr uint32_t kDeckFrameNoSignal = 0x80000000u;
constexpr int32_t kDeckOk = 0;
constexpr int32_t kDeckFail = int32_t(0x80004005u);

struct DeckLinkDisplayMode {
    uint32_t code = 0;
    int width = 0;
    int height = 0;
    int64_t frameDuration = 0;
    int64_t timeScale = 0;
    uint32_t fieldDominance = kDeckFieldProgressive;
};

// A frame the input delivers, valid during the callback only.
class DeckLinkInputFrame
{
public:
    virtual ~DeckLinkInputFrame();
    virtual int width() = 0;
    virtual int height() = 0;
    virtual int rowBytes() = 0;
    virtual uint32_t flags() = 0;
    // Read access to the frame's bytes; null when the buffer cannot be reached.
    virtual const uint8_t *startRead() = 0;
    virtual void endRead() = 0;
};

class DeckLinkInputCallback
{
public:
    virtual ~DeckLinkInputCallback();
    virtual void videoInputFormatChanged(uint32_t events, const DeckLinkDisplayMode &mode, uint32_t detectedFlags) = 0;
    // A call without a video frame passes null.
    virtual void videoInputFrameArrived(DeckLinkInputFrame *frame) = 0;
};

class DeckLinkInput
{
public:
    virtual ~DeckLinkInput();
    virtual QList<DeckLinkDisplayMode> displayModes() = 0;
    virtual int32_t enableVideoInput(uint32_t mode, uint32_t pixelFormat, uint32_t flags) = 0;
    virtual void setCallback(DeckLinkInputCallback *callback) = 0;
    virtual int32_t startStreams() = 0;
    virtual int32_t stopStreams() = 0;
    virtual int32_t disableVideoInput() = 0;
};

// The frame buffer of an output frame: StartAccess and EndAccess around GetBytes.
class DeckLinkVideoBuffer
{
public:
    virtual ~DeckLinkVideoBuffer();
    virtual int32_t startAccess(uint32_t flags) = 0;
    virtual int32_t getBytes(void **bytes) = 0;
    virtual int32_t endAccess(uint32_t flags) = 0;
};

class DeckLinkOutputFrame
{
public:
    virtual ~DeckLinkOutputFrame();
    // The frame's IDeckLinkVideoBuffer; null when the driver offers none.
    virtual std::shared_ptr<DeckLinkVideoBuffer> videoBuffer() = 0;
};

// Synchronous hand-over only: no scheduled playback.
class DeckLinkOutput
{
public:
    virtual ~DeckLinkOutput();
    virtual int32_t doesSupportVideoMode(int64_t connection, uint32_t mode, uint32_t pixelFormat,
                                         uint32_t conversion, uint32_t flags, uint32_t &actualMode,
                                         bool &supported) = 0;
    virtual int32_t enableVideoOutput(uint32_t mode, uint32_t flags) = 0;
    virtual int32_t createVideoFrame(int width, int height, int rowBytes, uint32_t pixelFormat,
                                     uint32_t flags,
                                     std::shared_ptr<DeckLinkOutputFrame> &frame) = 0;
    // Blocks for up to one frame of the card.
    virtual int32_t displayVideoFrameSync(DeckLinkOutputFrame *frame) = 0;
    virtual int32_t disableVideoOutput() = 0;
};

class DeckLinkConfiguration
{
public:
    virtual ~DeckLinkConfiguration();
    virtual int32_t setInt(uint32_t item, int64_t value) = 0;
};

class DeckLinkDevice;

class DeckLinkProfile
{
public:
    virtual ~DeckLinkProfile();
    virtual bool intAttribute(uint32_t code, int64_t &value) = 0;
    virtual bool isActive() = 0;
    virtual int32_t setActive() = 0;
    // The profiles of the other devices that switch with this one.
    virtual QList<std::shared_ptr<DeckLinkProfile>> peers() = 0;
    virtual std::shared_ptr<DeckLinkDevice> device() = 0;
};

class DeckLinkProfileManager
{
public:
    virtual ~DeckLinkProfileManager();
    virtual QList<std::shared_ptr<DeckLinkProfile>> profiles() = 0;
    // Null when the card does not offer the code.
    virtual std::shared_ptr<DeckLinkProfile> profile(uint32_t code) = 0;
};

class DeckLinkDevice
{
public:
    virtual ~DeckLinkDevice();
    virtual bool displayName(QString &name) = 0;
    virtual bool modelName(QString &name) = 0;
    // Null when the device has no input (an output-only device).
    virtual std::shared_ptr<DeckLinkInput> input() = 0;
    // Null when the device has no output (an input-only device).
    virtual std::shared_ptr<DeckLinkOutput> output() = 0;
    // Null when the device has no configuration interface.
    virtual std::shared_ptr<DeckLinkConfiguration> configuration() = 0;
    virtual bool intAttribute(uint32_t code, int64_t &value) = 0;
    virtual bool flagAttribute(uint32_t code, bool &value) = 0;
    // False when the device has no status interface or the item cannot be read.
    virtual bool hasStatus() = 0;
    virtual bool statusFlag(uint32_t code, bool &value) = 0;
    virtual bool statusInt(uint32_t code, int64_t &value) = 0;
    // Null when the card has one profile only.
    virtual std::shared_ptr<DeckLinkProfileManager> profileManager() = 0;
};

class DeckLinkApi
{
public:
    virtual ~DeckLinkApi();
    // Every device in the iterator's order; false when no iterator can be made (no driver).
    virtual bool devices(std::vector<std::shared_ptr<DeckLinkDevice>> &out) = 0;
};

// The installed backend; without one the program's backend finds no driver.
std::shared_ptr<DeckLinkApi> deckLinkApi();
void setDeckLinkApi(std::shared_ptr<DeckLinkApi> api);
