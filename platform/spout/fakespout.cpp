#include "platform/spout/fakespout.h"

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <chrono>
#include <cstring>
#include <thread>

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
        if (name.isEmpty())
            return false;
        std::lock_guard lock(m_reg->mutex);
        m_reg->reservedNames.removeOne(m_sendName);
        m_sendName = name;
        for (int n = 1; taken(m_sendName); ++n)
            m_sendName = name + '_' + QByteArray::number(n);
        m_reg->reservedNames.append(m_sendName);
        return true;
    }
    bool sendImage(const uint8_t *pixels, int width, int height) override
    {
        if (!pixels || width <= 0 || height <= 0 || m_sendName.isEmpty())
            return false;
        std::lock_guard lock(m_reg->mutex);
        return publish(pixels, width, height);
    }
    bool openDirectX11(GfxDevice *device) override
    {
        std::lock_guard lock(m_reg->mutex);
        if (m_reg->openFails || !device)
            return false;
        m_device = device;
        ++m_reg->deviceOpens;
        return true;
    }
    bool sendTexture(const GfxTexturePtr &texture) override
    {
        if (const int ms = m_reg->sendDelayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (!m_device || !texture || m_reg->sendFails.load() || m_sendName.isEmpty())
            return false;
        QByteArray bytes;
        int pitch = 0;
        if (gfxFailed(m_device->immediateContext()->readSubresource(texture, 0, &bytes, &pitch)))
            return false;
        const int w = texture->width(), h = texture->height();
        QByteArray packed(qsizetype(w) * h * 4, Qt::Uninitialized);
        for (int y = 0; y < h; ++y)
            std::memcpy(packed.data() + qsizetype(y) * w * 4,
                        bytes.constData() + qsizetype(y) * pitch, size_t(w) * 4);
        std::lock_guard lock(m_reg->mutex);
        ++m_reg->texturesSent;
        return publish(reinterpret_cast<const uint8_t *>(packed.constData()), w, h);
    }
    void closeDirectX11() override
    {
        if (std::exchange(m_device, nullptr))
            ++m_reg->deviceCloses;
    }

private:
    bool taken(const QByteArray &name)
    {
        for (const auto &s : m_reg->senders)
            if (s->name == name && s != m_own)
                return true;
        return m_reg->reservedNames.contains(name);
    }
    // Under the registry's lock.
    bool publish(const uint8_t *pixels, int width, int height)
    {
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

public:
    void releaseSender() override
    {
        std::lock_guard lock(m_reg->mutex);
        if (m_own)
            m_reg->senders.removeAll(m_own);
        m_own.reset();
        m_reg->reservedNames.removeOne(m_sendName);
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
    GfxDevice *m_device = nullptr;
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

QList<QByteArray> FakeSpout::senderNames()
{
    std::lock_guard lock(mutex);
    QList<QByteArray> names;
    for (const auto &s : senders)
        names.append(s->name);
    return names;
}

int FakeSpout::releases()
{
    std::lock_guard lock(mutex);
    return releaseCount;
}
