#include "platform/spout/fakespout.h"

#include <cstring>

namespace {

class Instance : public SpoutDx
{
public:
    explicit Instance(std::shared_ptr<FakeSpout> reg) : m_reg(std::move(reg)) {}
    ~Instance() override { releaseSender(); }

    bool openDirectX11() override
    {
        std::lock_guard lock(m_reg->mutex);
        return !m_reg->openFails;
    }
    void setReceiverName(const QByteArray &name) override { m_wanted = name; }

    bool receiveImage(uint8_t *pixels, int width, int height) override
    {
        std::lock_guard lock(m_reg->mutex);
        m_frameNew = false;
        std::shared_ptr<FakeSpout::Sender> s = find();
        if (!s) {
            m_connected = false;
            return false;
        }
        if (!m_connected || s->name != m_name || s->width != m_w || s->height != m_h) {
            m_connected = true;
            m_updated = true;
            m_name = s->name;
            m_w = s->width;
            m_h = s->height;
            m_seen = 0;
            return true;
        }
        if (pixels && width == s->width && height == s->height && s->sequence != m_seen &&
            s->pixels.size() >= qsizetype(width) * height * 4) {
            std::memcpy(pixels, s->pixels.constData(), size_t(width) * size_t(height) * 4);
            m_seen = s->sequence;
            m_frameNew = true;
        }
        return true;
    }
    bool isConnected() override { return m_connected; }
    bool isUpdated() override { return std::exchange(m_updated, false); }
    int senderWidth() override { return m_w; }
    int senderHeight() override { return m_h; }
    QByteArray senderName() override { return m_name; }
    bool isFrameNew() override { return m_frameNew; }
    void releaseReceiver() override
    {
        std::lock_guard lock(m_reg->mutex);
        ++m_reg->releaseCount;
        m_connected = false;
        m_w = m_h = 0;
    }
    int senderCount() override
    {
        std::lock_guard lock(m_reg->mutex);
        return int(m_reg->senders.size());
    }
    bool sender(int index, QByteArray &name) override
    {
        std::lock_guard lock(m_reg->mutex);
        if (index < 0 || index >= m_reg->senders.size())
            return false;
        name = m_reg->senders[index]->name.left(256);
        return true;
    }
    bool setSenderName(const QByteArray &name) override
    {
        m_sendName = name;
        return !name.isEmpty();
    }
    bool sendImage(const uint8_t *pixels, int width, int height) override
    {
        if (!pixels || width <= 0 || height <= 0 || m_sendName.isEmpty())
            return false;
        std::lock_guard lock(m_reg->mutex);
        if (!m_own) {
            m_own = std::make_shared<FakeSpout::Sender>();
            m_own->name = m_sendName;
            m_reg->senders.append(m_own);
        }
        m_own->width = width;
        m_own->height = height;
        m_own->pixels = QByteArray(reinterpret_cast<const char *>(pixels), qsizetype(width) * height * 4);
        ++m_own->sequence;
        return true;
    }
    void releaseSender() override
    {
        std::lock_guard lock(m_reg->mutex);
        if (m_own)
            m_reg->senders.removeAll(m_own);
        m_own.reset();
    }

private:
    std::shared_ptr<FakeSpout::Sender> find()
    {
        for (const auto &s : m_reg->senders)
            if (m_wanted.isEmpty() || s->name == m_wanted)
                return s;
        return nullptr;
    }

    std::shared_ptr<FakeSpout> m_reg;
    QByteArray m_wanted;
    QByteArray m_name;
    QByteArray m_sendName;
    std::shared_ptr<FakeSpout::Sender> m_own;
    bool m_connected = false;
    bool m_updated = false;
    bool m_frameNew = false;
    int m_w = 0;
    int m_h = 0;
    uint64_t m_seen = 0;
};

} // namespace

std::unique_ptr<SpoutDx> FakeSpout::create()
{
    return std::make_unique<Instance>(shared_from_this());
}

void FakeSpout::setOpenFails(bool fails)
{
    std::lock_guard lock(mutex);
    openFails = fails;
}

int FakeSpout::releases()
{
    std::lock_guard lock(mutex);
    return releaseCount;
}
