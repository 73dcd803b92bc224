#include "platform/ndi/fakendi.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kRealWait = std::chrono::milliseconds(1);

class Finder : public NdiFinder
{
public:
    explicit Finder(std::shared_ptr<FakeNdi> net) : m_net(std::move(net)) {}
    bool waitForSources(int) override
    {
        std::unique_lock lock(m_net->mutex);
        m_net->changed.wait_for(lock, kRealWait);
        return true;
    }
    QList<NdiSourceInfo> currentSources() override
    {
        std::lock_guard lock(m_net->mutex);
        QList<NdiSourceInfo> out;
        for (const auto &[name, sender] : m_net->senders)
            if (sender->alive)
                out.append({sender->fullName, QByteArray("127.0.0.1:5961")});
        return out;
    }

private:
    std::shared_ptr<FakeNdi> m_net;
};

class Receiver : public NdiReceiver
{
public:
    Receiver(std::shared_ptr<FakeNdi> net, QByteArray name) : m_net(std::move(net)), m_name(std::move(name)) {}
    int connections() override
    {
        std::lock_guard lock(m_net->mutex);
        const auto it = m_net->senders.find(m_name);
        return it != m_net->senders.end() && it->second->alive ? 1 : 0;
    }
    NdiCaptureResult captureVideo(NdiVideoFrame &frame, int) override
    {
        std::unique_lock lock(m_net->mutex);
        ++m_net->captureCount;
        if (m_net->errorCaptures > 0) {
            --m_net->errorCaptures;
            return NdiCaptureResult::Error;
        }
        auto fresh = [this] {
            const auto it = m_net->senders.find(m_name);
            return it != m_net->senders.end() && it->second->alive && it->second->sequence > m_seen;
        };
        if (!fresh())
            m_net->changed.wait_for(lock, kRealWait);
        if (!fresh())
            return NdiCaptureResult::None;
        const auto &s = m_net->senders.at(m_name);
        m_seen = s->sequence;
        m_held = s->pixels;
        frame = s->frame;
        frame.data = reinterpret_cast<const uint8_t *>(m_held.constData());
        return NdiCaptureResult::Video;
    }
    void freeVideo(NdiVideoFrame &frame) override
    {
        frame.data = nullptr;
        m_held.clear();
    }

private:
    std::shared_ptr<FakeNdi> m_net;
    QByteArray m_name;
    QByteArray m_held;
    uint64_t m_seen = 0;
};

class SenderImpl : public NdiSender
{
public:
    SenderImpl(std::shared_ptr<FakeNdi> net, std::shared_ptr<FakeNdi::Sender> s) : m_net(std::move(net)), m_s(std::move(s)) {}
    ~SenderImpl() override
    {
        {
            std::lock_guard lock(m_net->mutex);
            m_s->alive = false;
            m_net->senders.erase(m_s->fullName);
        }
        m_net->changed.notify_all();
    }
    bool sendVideo(const NdiVideoFrame &frame) override
    {
        if (const int ms = m_net->sendDelayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (m_net->sendThrows.load())
            throw std::runtime_error("the NDI runtime failed");
        if (!frame.data || frame.width <= 0 || frame.height <= 0)
            return false;
        const int stride = frame.lineStride > 0 ? frame.lineStride : frame.width * 4;
        {
            std::lock_guard lock(m_net->mutex);
            m_s->pixels = QByteArray(reinterpret_cast<const char *>(frame.data), qsizetype(stride) * frame.height);
            m_s->frame = frame;
            m_s->frame.lineStride = stride;
            ++m_s->sequence;
        }
        m_net->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<FakeNdi> m_net;
    std::shared_ptr<FakeNdi::Sender> m_s;
};

} // namespace

int FakeNdi::receiversCreated()
{
    std::lock_guard lock(mutex);
    return receiverCount;
}

int FakeNdi::findersCreated()
{
    std::lock_guard lock(mutex);
    return finderCount;
}

int FakeNdi::captures()
{
    std::lock_guard lock(mutex);
    return captureCount;
}

int FakeNdi::sendersCreated()
{
    std::lock_guard lock(mutex);
    return senderCount;
}

void FakeNdi::setSenderFails(bool fails)
{
    std::lock_guard lock(mutex);
    senderFails = fails;
}

void FakeNdi::setFinderFails(bool fails)
{
    std::lock_guard lock(mutex);
    finderFails = fails;
}

void FakeNdi::setReceiverFails(bool fails)
{
    std::lock_guard lock(mutex);
    receiverFails = fails;
}

void FakeNdi::failNextCapture()
{
    std::lock_guard lock(mutex);
    errorCaptures = 1;
}

std::unique_ptr<NdiFinder> FakeNdi::createFinder()
{
    std::lock_guard lock(mutex);
    if (finderFails)
        return nullptr;
    ++finderCount;
    return std::make_unique<Finder>(shared_from_this());
}

std::unique_ptr<NdiReceiver> FakeNdi::createReceiver(const NdiReceiverSettings &settings)
{
    std::lock_guard lock(mutex);
    if (receiverFails)
        return nullptr;
    ++receiverCount;
    return std::make_unique<Receiver>(shared_from_this(), settings.source.name);
}

std::unique_ptr<NdiSender> FakeNdi::createSender(const QByteArray &name, bool, bool)
{
    auto s = std::make_shared<Sender>();
    s->fullName = "FAKEHOST (" + name + ")";
    {
        std::lock_guard lock(mutex);
        if (senderFails || senders.count(s->fullName))
            return nullptr;
        ++senderCount;
        senders[s->fullName] = s;
    }
    changed.notify_all();
    return std::make_unique<SenderImpl>(shared_from_this(), s);
}
