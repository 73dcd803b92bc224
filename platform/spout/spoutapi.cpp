#include "platform/spout/spoutapi.h"

#include <mutex>

namespace {

// Without Direct3D 11 nothing opens and no sender is registered.
class SpoutNotInstalled : public SpoutDx
{
public:
    bool openDirectX11() override { return false; }
    void setReceiverName(const QByteArray &) override {}
    bool receiveImage(uint8_t *, int, int) override { return false; }
    bool isConnected() override { return false; }
    bool isUpdated() override { return false; }
    int senderWidth() override { return 0; }
    int senderHeight() override { return 0; }
    QByteArray senderName() override { return {}; }
    bool isFrameNew() override { return false; }
    void releaseReceiver() override {}
    int senderCount() override { return 0; }
    bool sender(int, QByteArray &) override { return false; }
    bool setSenderName(const QByteArray &) override { return false; }
    bool sendImage(const uint8_t *, int, int) override { return false; }
    void releaseSender() override {}
    bool openDirectX11(GfxDevice *) override { return false; }
    bool sendTexture(const GfxTexturePtr &) override { return false; }
    void closeDirectX11() override {}
};

class SpoutApiNotInstalled : public SpoutApi
{
public:
    std::unique_ptr<SpoutDx> create() override { return std::make_unique<SpoutNotInstalled>(); }
};

std::mutex g_mutex;
std::shared_ptr<SpoutApi> g_api;

} // namespace

SpoutDx::~SpoutDx() = default;
SpoutApi::~SpoutApi() = default;

std::shared_ptr<SpoutApi> spoutApi()
{
    std::lock_guard lock(g_mutex);
    if (!g_api)
        g_api = std::make_shared<SpoutApiNotInstalled>();
    return g_api;
}

void setSpoutApi(std::shared_ptr<SpoutApi> api)
{
    std::lock_guard lock(g_mutex);
    g_api = std::move(api);
}
