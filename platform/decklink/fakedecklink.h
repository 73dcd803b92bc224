#pragma once

#include "platform/decklink/decklinkapi.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

// DeckLink cards made by hand for tests: devices with inputs, outputs, attributes and a signal,
// card halves with profiles and peers. The objects it hands out keep it alive (when it is owned
// by a shared pointer), as a driver outlives the objects a program still holds. Frames and format changes are delivered on the calling
// thread, which stands for the driver's own thread.
class FakeDeckLink : public DeckLinkApi, public std::enable_shared_from_this<FakeDeckLink>
{
public:
    struct Device;

    // One card half's profile set: the codes it offers, the active one, and per code the devices
    // that the profile switches off.
    struct ProfileGroup {
        QList<uint32_t> codes;
        uint32_t active = 0;
        std::map<uint32_t, QList<int>> inactiveDevices;
        QList<int> members;
        int32_t setActiveResult = kDeckOk;
        bool switchTakesEffect = true;
        int switches = 0;
    };

    struct Device {
        QString name;
        QString model = QStringLiteral("DeckLink Fake");
        bool hasInput = true;
        bool hasOutput = false;
        bool hasStatus = true;
        bool formatDetection = true;
        bool signal = false;
        uint32_t signalMode = 0; // the mode the signal on the connector has
        int64_t toid = 0;
        int group = -1;          // index into the profile groups, -1: one profile only
        int32_t enableResult = kDeckOk;
        int32_t startResult = kDeckOk;
        // Input state, as the source set it.
        bool enabled = false;
        bool streaming = false;
        uint32_t enabledMode = 0;
        uint32_t enabledFlags = 0;
        int enables = 0;
        DeckLinkInputCallback *callback = nullptr;
        std::map<uint32_t, int64_t> attributes;
        // Output: the results the card gives, and what the output side did with it.
        QList<uint32_t> unsupportedModes;
        int32_t outputEnableResult = kDeckOk;
        int32_t createFrameResult = kDeckOk;
        bool frameHasBuffer = true;
        bool bufferAccessFails = false;
        bool hasConfiguration = true;
        int displayFailures = 0; // the next hand-overs that fail; -1: every one
        int displayDelayMs = 0;  // a slow card: each hand-over takes this long (real time)
        int enableDelayMs = 0;   // and so does enabling the output
        bool displayThrows = false;
        int64_t outputConnection = 0;
        bool outputEnabled = false;
        uint32_t outputMode = 0;
        int outputEnables = 0;
        int outputDisables = 0;
        int framesCreated = 0;
        int framesDisplayed = 0;
        int frameWidth = 0;
        int frameHeight = 0;
        int frameRowBytes = 0;
        QByteArray lastDisplayed;
    };

    FakeDeckLink();

    // Adds a device at the end of the iterator's order; returns its number.
    int addDevice(const Device &device);
    int addGroup(const ProfileGroup &group);
    // The standard display modes every input offers.
    static QList<DeckLinkDisplayMode> standardModes();
    static DeckLinkDisplayMode modeByCode(uint32_t code);

    // Runs under the fake's lock.
    template <typename Fn> auto with(int device, Fn fn)
    {
        std::lock_guard lock(m_mutex);
        return fn(m_devices.at(size_t(device)));
    }
    ProfileGroup group(int index);
    void setSignal(int device, bool signal, uint32_t mode);

    // Hands a frame to the device's callback while it streams: a frame of the given size with the
    // given bytes per row; every byte is `fill`. False when the input does not stream.
    bool deliverFrame(int device, int width, int height, int rowBytes, uint8_t fill, uint32_t flags = 0);
    bool deliverFrameBytes(int device, int width, int height, int rowBytes, const QByteArray &bytes,
                           uint32_t flags = 0);
    // A frame that cannot be read (the buffer refuses access).
    bool deliverUnreadableFrame(int device, int width, int height);
    // Tells the callback that the signal changed to the mode.
    bool changeFormat(int device, uint32_t mode, uint32_t events = kDeckEventModeChanged);

    // A thread that plays the cards' connectors: every intervalMs each streaming input gets a
    // frame of its signal's mode (or a frame flagged without signal). Stopped by the destructor.
    void startFrameClock(int intervalMs);
    void stopFrameClock();
    ~FakeDeckLink() override;

    bool devices(std::vector<std::shared_ptr<DeckLinkDevice>> &out) override;

    class InputImpl;
    class OutputImpl;
    class DeviceImpl;
    class ProfileImpl;
    class ManagerImpl;

private:
    friend class InputImpl;
    friend class OutputImpl;
    friend class DeviceImpl;
    friend class ProfileImpl;
    friend class ManagerImpl;
    DeckLinkInputCallback *streamingCallback(int device);

    std::mutex m_mutex;
    // Held while a callback runs: stopping the streams or removing the callback waits for it,
    // as the driver's own calls do.
    std::recursive_mutex m_deliverMutex;
    std::vector<Device> m_devices;
    std::vector<ProfileGroup> m_groups;
    std::atomic<bool> m_clockRunning{false};
    std::thread m_clock;
};
