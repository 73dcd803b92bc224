#include "platform/decklink/fakedecklink.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

class Frame : public DeckLinkInputFrame
{
public:
    Frame(int w, int h, int rowBytes, const uint8_t *bytes, uint32_t flags)
        : m_w(w), m_h(h), m_rowBytes(rowBytes), m_bytes(bytes), m_flags(flags)
    {
    }
    int width() override { return m_w; }
    int height() override { return m_h; }
    int rowBytes() override { return m_rowBytes; }
    uint32_t flags() override { return m_flags; }
    const uint8_t *startRead() override { return m_bytes; }
    void endRead() override {}

private:
    int m_w, m_h, m_rowBytes;
    const uint8_t *m_bytes;
    uint32_t m_flags;
};

class OutFrame : public DeckLinkOutputFrame
{
public:
    OutFrame(int rowBytes, int height, bool hasBuffer, bool accessFails)
        : m_bytes(qsizetype(rowBytes) * height, char(0)), m_hasBuffer(hasBuffer),
          m_accessFails(accessFails)
    {
    }
    class Buffer : public DeckLinkVideoBuffer
    {
    public:
        explicit Buffer(OutFrame *frame) : m_frame(frame) {}
        int32_t startAccess(uint32_t flags) override
        {
            if (m_frame->m_accessFails || flags != kDeckBufferAccessWrite)
                return kDeckFail;
            m_frame->m_accessing = true;
            return kDeckOk;
        }
        int32_t getBytes(void **bytes) override
        {
            *bytes = m_frame->m_accessing ? m_frame->m_bytes.data() : nullptr;
            return *bytes ? kDeckOk : kDeckFail;
        }
        int32_t endAccess(uint32_t) override
        {
            m_frame->m_accessing = false;
            return kDeckOk;
        }

    private:
        OutFrame *m_frame;
    };
    std::shared_ptr<DeckLinkVideoBuffer> videoBuffer() override
    {
        return m_hasBuffer ? std::make_shared<Buffer>(this) : nullptr;
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    bool m_hasBuffer;
    bool m_accessFails;
    bool m_accessing = false;
};

class Configuration : public DeckLinkConfiguration
{
public:
    explicit Configuration(std::function<void(uint32_t, int64_t)> set) : m_set(std::move(set)) {}
    int32_t setInt(uint32_t item, int64_t value) override
    {
        m_set(item, value);
        return kDeckOk;
    }

private:
    std::function<void(uint32_t, int64_t)> m_set;
};

} // namespace

class FakeDeckLink::OutputImpl : public DeckLinkOutput
{
public:
    OutputImpl(FakeDeckLink *owner, int index) : m_owner(owner), m_index(index) {}

    int32_t doesSupportVideoMode(int64_t connection, uint32_t mode, uint32_t pixelFormat,
                                 uint32_t conversion, uint32_t, uint32_t &actualMode,
                                 bool &supported) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        const Device &d = dev();
        supported = connection == kDeckConnectionSdi && pixelFormat == kDeckPixelFormat2vuy &&
                    conversion == kDeckConversionNone && !d.unsupportedModes.contains(mode);
        actualMode = supported ? mode : 0;
        return kDeckOk;
    }
    int32_t enableVideoOutput(uint32_t mode, uint32_t) override
    {
        int delayMs;
        {
            std::lock_guard lock(m_owner->m_mutex);
            delayMs = dev().enableDelayMs;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = dev();
        ++d.outputEnables;
        if (d.outputEnableResult != kDeckOk)
            return d.outputEnableResult;
        d.outputEnabled = true;
        d.outputMode = mode;
        return kDeckOk;
    }
    int32_t createVideoFrame(int width, int height, int rowBytes, uint32_t pixelFormat, uint32_t,
                             std::shared_ptr<DeckLinkOutputFrame> &frame) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = dev();
        if (d.createFrameResult != kDeckOk || pixelFormat != kDeckPixelFormat2vuy || width <= 0 ||
            height <= 0)
            return d.createFrameResult != kDeckOk ? d.createFrameResult : kDeckFail;
        ++d.framesCreated;
        d.frameWidth = width;
        d.frameHeight = height;
        d.frameRowBytes = rowBytes;
        frame = std::make_shared<OutFrame>(rowBytes, height, d.frameHasBuffer, d.bufferAccessFails);
        return kDeckOk;
    }
    int32_t displayVideoFrameSync(DeckLinkOutputFrame *frame) override
    {
        int delayMs;
        bool throws;
        {
            std::lock_guard lock(m_owner->m_mutex);
            delayMs = dev().displayDelayMs;
            throws = dev().displayThrows;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (throws)
            throw std::runtime_error("the DeckLink driver failed");
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = dev();
        if (!d.outputEnabled || !frame)
            return kDeckFail;
        if (d.displayFailures != 0) {
            if (d.displayFailures > 0)
                --d.displayFailures;
            return kDeckFail;
        }
        ++d.framesDisplayed;
        d.lastDisplayed = static_cast<OutFrame *>(frame)->bytes();
        return kDeckOk;
    }
    int32_t disableVideoOutput() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = dev();
        ++d.outputDisables;
        d.outputEnabled = false;
        return kDeckOk;
    }

private:
    Device &dev() { return m_owner->m_devices[size_t(m_index)]; }
    FakeDeckLink *m_owner;
    std::shared_ptr<FakeDeckLink> m_keep = m_owner->weak_from_this().lock();
    int m_index;
};

class FakeDeckLink::InputImpl : public DeckLinkInput
{
public:
    InputImpl(FakeDeckLink *owner, int index) : m_owner(owner), m_index(index) {}

    QList<DeckLinkDisplayMode> displayModes() override { return standardModes(); }

    int32_t enableVideoInput(uint32_t mode, uint32_t pixelFormat, uint32_t flags) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = m_owner->m_devices[size_t(m_index)];
        ++d.enables;
        if (d.enableResult != kDeckOk || pixelFormat != kDeckPixelFormat2vuy || modeByCode(mode).code == 0)
            return d.enableResult != kDeckOk ? d.enableResult : kDeckFail;
        d.enabled = true;
        d.enabledMode = mode;
        d.enabledFlags = flags;
        return kDeckOk;
    }
    void setCallback(DeckLinkInputCallback *callback) override
    {
        std::lock_guard delivering(m_owner->m_deliverMutex);
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_devices[size_t(m_index)].callback = callback;
    }
    int32_t startStreams() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        Device &d = m_owner->m_devices[size_t(m_index)];
        if (!d.enabled || d.startResult != kDeckOk)
            return kDeckFail;
        d.streaming = true;
        return kDeckOk;
    }
    int32_t stopStreams() override
    {
        std::lock_guard delivering(m_owner->m_deliverMutex);
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_devices[size_t(m_index)].streaming = false;
        return kDeckOk;
    }
    int32_t disableVideoInput() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_devices[size_t(m_index)].enabled = false;
        return kDeckOk;
    }

private:
    FakeDeckLink *m_owner;
    std::shared_ptr<FakeDeckLink> m_keep = m_owner->weak_from_this().lock();
    int m_index;
};

class FakeDeckLink::ProfileImpl : public DeckLinkProfile
{
public:
    ProfileImpl(FakeDeckLink *owner, int device, int group, uint32_t code)
        : m_owner(owner), m_device(device), m_group(group), m_code(code)
    {
    }
    bool intAttribute(uint32_t code, int64_t &value) override
    {
        if (code != kDeckProfileId)
            return false;
        value = m_code;
        return true;
    }
    bool isActive() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        return m_owner->m_groups[size_t(m_group)].active == m_code;
    }
    int32_t setActive() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        ProfileGroup &g = m_owner->m_groups[size_t(m_group)];
        if (g.setActiveResult != kDeckOk)
            return g.setActiveResult;
        ++g.switches;
        if (g.switchTakesEffect) {
            g.active = m_code;
            for (int m : g.members) {
                Device &d = m_owner->m_devices[size_t(m)];
                const bool off = g.inactiveDevices[m_code].contains(m);
                d.attributes[kDeckDuplexMode] = off ? kDeckDuplexInactive : deckFourcc("dxfu");
            }
        }
        return kDeckOk;
    }
    QList<std::shared_ptr<DeckLinkProfile>> peers() override
    {
        QList<int> members;
        {
            std::lock_guard lock(m_owner->m_mutex);
            members = m_owner->m_groups[size_t(m_group)].members;
        }
        QList<std::shared_ptr<DeckLinkProfile>> out;
        for (int m : members)
            if (m != m_device)
                out.append(std::make_shared<ProfileImpl>(m_owner, m, m_group, m_code));
        return out;
    }
    std::shared_ptr<DeckLinkDevice> device() override;

private:
    FakeDeckLink *m_owner;
    std::shared_ptr<FakeDeckLink> m_keep = m_owner->weak_from_this().lock();
    int m_device;
    int m_group;
    uint32_t m_code;
};

class FakeDeckLink::ManagerImpl : public DeckLinkProfileManager
{
public:
    ManagerImpl(FakeDeckLink *owner, int device, int group) : m_owner(owner), m_device(device), m_group(group) {}
    QList<std::shared_ptr<DeckLinkProfile>> profiles() override
    {
        QList<uint32_t> codes;
        {
            std::lock_guard lock(m_owner->m_mutex);
            codes = m_owner->m_groups[size_t(m_group)].codes;
        }
        QList<std::shared_ptr<DeckLinkProfile>> out;
        for (uint32_t c : codes)
            out.append(std::make_shared<ProfileImpl>(m_owner, m_device, m_group, c));
        return out;
    }
    std::shared_ptr<DeckLinkProfile> profile(uint32_t code) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (!m_owner->m_groups[size_t(m_group)].codes.contains(code))
            return nullptr;
        return std::make_shared<ProfileImpl>(m_owner, m_device, m_group, code);
    }

private:
    FakeDeckLink *m_owner;
    std::shared_ptr<FakeDeckLink> m_keep = m_owner->weak_from_this().lock();
    int m_device;
    int m_group;
};

class FakeDeckLink::DeviceImpl : public DeckLinkDevice
{
public:
    DeviceImpl(FakeDeckLink *owner, int index) : m_owner(owner), m_index(index) {}

    bool displayName(QString &name) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        name = dev().name;
        return !name.isEmpty();
    }
    bool modelName(QString &name) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        name = dev().model;
        return !name.isEmpty();
    }
    std::shared_ptr<DeckLinkInput> input() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        return dev().hasInput ? std::make_shared<InputImpl>(m_owner, m_index) : nullptr;
    }
    std::shared_ptr<DeckLinkOutput> output() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        return dev().hasOutput ? std::make_shared<OutputImpl>(m_owner, m_index) : nullptr;
    }
    std::shared_ptr<DeckLinkConfiguration> configuration() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (!dev().hasConfiguration)
            return nullptr;
        FakeDeckLink *owner = m_owner;
        const int index = m_index;
        return std::make_shared<Configuration>([owner, index](uint32_t item, int64_t value) {
            std::lock_guard lock(owner->m_mutex);
            if (item == kDeckVideoOutputConnection)
                owner->m_devices[size_t(index)].outputConnection = value;
        });
    }
    bool intAttribute(uint32_t code, int64_t &value) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (code == kDeckTopologicalId) {
            value = dev().toid;
            return true;
        }
        const auto it = dev().attributes.find(code);
        if (it == dev().attributes.end())
            return false;
        value = it->second;
        return true;
    }
    bool flagAttribute(uint32_t code, bool &value) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (code != kDeckFormatDetection)
            return false;
        value = dev().formatDetection;
        return true;
    }
    bool hasStatus() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        return dev().hasStatus;
    }
    bool statusFlag(uint32_t code, bool &value) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (!dev().hasStatus || code != kDeckSignalLocked)
            return false;
        // The card locks only while its input is enabled, or when it is being watched anyway.
        value = dev().signal;
        return true;
    }
    bool statusInt(uint32_t code, int64_t &value) override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (!dev().hasStatus || code != kDeckCurrentInputMode)
            return false;
        value = dev().signal ? dev().signalMode : 0;
        return true;
    }
    std::shared_ptr<DeckLinkProfileManager> profileManager() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        if (dev().group < 0)
            return nullptr;
        return std::make_shared<ManagerImpl>(m_owner, m_index, dev().group);
    }

private:
    Device &dev() { return m_owner->m_devices[size_t(m_index)]; }
    FakeDeckLink *m_owner;
    std::shared_ptr<FakeDeckLink> m_keep = m_owner->weak_from_this().lock();
    int m_index;
};

std::shared_ptr<DeckLinkDevice> FakeDeckLink::ProfileImpl::device()
{
    return std::make_shared<DeviceImpl>(m_owner, m_device);
}

FakeDeckLink::FakeDeckLink() = default;

FakeDeckLink::~FakeDeckLink()
{
    stopFrameClock();
}

void FakeDeckLink::startFrameClock(int intervalMs)
{
    if (m_clockRunning.exchange(true))
        return;
    m_clock = std::thread([this, intervalMs] {
        while (m_clockRunning.load()) {
            size_t n;
            {
                std::lock_guard lock(m_mutex);
                n = m_devices.size();
            }
            for (size_t i = 0; i < n; ++i) {
                bool signal;
                DeckLinkDisplayMode mode;
                {
                    std::lock_guard lock(m_mutex);
                    signal = m_devices[i].signal;
                    mode = modeByCode(m_devices[i].signalMode);
                }
                if (signal && mode.code != 0)
                    deliverFrame(int(i), mode.width, mode.height, mode.width * 2, 0x80);
                else
                    deliverFrame(int(i), 16, 8, 32, 0x10, kDeckFrameNoSignal);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
    });
}

void FakeDeckLink::stopFrameClock()
{
    m_clockRunning = false;
    if (m_clock.joinable())
        m_clock.join();
}

int FakeDeckLink::addDevice(const Device &device)
{
    std::lock_guard lock(m_mutex);
    m_devices.push_back(device);
    const int index = int(m_devices.size()) - 1;
    if (m_devices.back().toid == 0)
        m_devices.back().toid = 1000 + index;
    if (device.group >= 0 && device.group < int(m_groups.size()))
        m_groups[size_t(device.group)].members.append(index);
    return index;
}

int FakeDeckLink::addGroup(const ProfileGroup &group)
{
    std::lock_guard lock(m_mutex);
    m_groups.push_back(group);
    return int(m_groups.size()) - 1;
}

FakeDeckLink::ProfileGroup FakeDeckLink::group(int index)
{
    std::lock_guard lock(m_mutex);
    return m_groups.at(size_t(index));
}

void FakeDeckLink::setSignal(int device, bool signal, uint32_t mode)
{
    std::lock_guard lock(m_mutex);
    m_devices.at(size_t(device)).signal = signal;
    m_devices.at(size_t(device)).signalMode = mode;
}

QList<DeckLinkDisplayMode> FakeDeckLink::standardModes()
{
    return {
        {deckFourcc("Hi50"), 1920, 1080, 1000, 25000, kDeckFieldUpperFirst},
        {deckFourcc("Hi59"), 1920, 1080, 1001, 30000, kDeckFieldUpperFirst},
        {deckFourcc("Hp25"), 1920, 1080, 1000, 25000, kDeckFieldProgressive},
        {deckFourcc("Hp50"), 1920, 1080, 1000, 50000, kDeckFieldProgressive},
        {deckFourcc("hp50"), 1280, 720, 1000, 50000, kDeckFieldProgressive},
        {deckFourcc("hp59"), 1280, 720, 1001, 60000, kDeckFieldProgressive},
        {deckFourcc("pal "), 720, 576, 1000, 25000, kDeckFieldLowerFirst},
        {deckFourcc("4k25"), 3840, 2160, 1000, 25000, kDeckFieldProgressive},
        // Small modes that keep tests light.
        {deckFourcc("t025"), 64, 36, 1000, 25000, kDeckFieldProgressive},
        {deckFourcc("t050"), 64, 36, 1000, 50000, kDeckFieldUpperFirst},
    };
}

DeckLinkDisplayMode FakeDeckLink::modeByCode(uint32_t code)
{
    for (const DeckLinkDisplayMode &m : standardModes())
        if (m.code == code)
            return m;
    return {};
}

DeckLinkInputCallback *FakeDeckLink::streamingCallback(int device)
{
    std::lock_guard lock(m_mutex);
    const Device &d = m_devices.at(size_t(device));
    return d.streaming ? d.callback : nullptr;
}

bool FakeDeckLink::deliverFrameBytes(int device, int width, int height, int rowBytes, const QByteArray &bytes,
                                     uint32_t flags)
{
    std::lock_guard delivering(m_deliverMutex);
    DeckLinkInputCallback *cb = streamingCallback(device);
    if (!cb)
        return false;
    Frame frame(width, height, rowBytes, reinterpret_cast<const uint8_t *>(bytes.constData()), flags);
    cb->videoInputFrameArrived(&frame);
    return true;
}

bool FakeDeckLink::deliverFrame(int device, int width, int height, int rowBytes, uint8_t fill, uint32_t flags)
{
    const QByteArray bytes(qsizetype(std::max(rowBytes, 0)) * std::max(height, 0), char(fill));
    return deliverFrameBytes(device, width, height, rowBytes, bytes, flags);
}

bool FakeDeckLink::deliverUnreadableFrame(int device, int width, int height)
{
    std::lock_guard delivering(m_deliverMutex);
    DeckLinkInputCallback *cb = streamingCallback(device);
    if (!cb)
        return false;
    Frame frame(width, height, width * 2, nullptr, 0);
    cb->videoInputFrameArrived(&frame);
    return true;
}

bool FakeDeckLink::changeFormat(int device, uint32_t mode, uint32_t events)
{
    std::lock_guard delivering(m_deliverMutex);
    DeckLinkInputCallback *cb = streamingCallback(device);
    if (!cb)
        return false;
    cb->videoInputFormatChanged(events, modeByCode(mode), 0);
    return true;
}

bool FakeDeckLink::devices(std::vector<std::shared_ptr<DeckLinkDevice>> &out)
{
    size_t n;
    {
        std::lock_guard lock(m_mutex);
        n = m_devices.size();
    }
    out.clear();
    for (size_t i = 0; i < n; ++i)
        out.push_back(std::make_shared<DeviceImpl>(this, int(i)));
    return true;
}
