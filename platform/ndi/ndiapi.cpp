#include "platform/ndi/ndiapi.h"

#include <QtGlobal>

#include <mutex>

namespace {

class NdiNotInstalled : public NdiApi
{
public:
    bool initialize() override { return false; }
    std::unique_ptr<NdiFinder> createFinder() override { return nullptr; }
    std::unique_ptr<NdiReceiver> createReceiver(const NdiReceiverSettings &) override { return nullptr; }
    std::unique_ptr<NdiSender> createSender(const QByteArray &, bool, bool) override { return nullptr; }
};

std::mutex g_mutex;
std::shared_ptr<NdiApi> g_api;

} // namespace

NdiFinder::~NdiFinder() = default;
NdiReceiver::~NdiReceiver() = default;
NdiSender::~NdiSender() = default;
NdiApi::~NdiApi() = default;

std::shared_ptr<NdiApi> ndiApi()
{
    std::lock_guard lock(g_mutex);
    if (!g_api)
        g_api = std::make_shared<NdiNotInstalled>();
    return g_api;
}

void setNdiApi(std::shared_ptr<NdiApi> api)
{
    std::lock_guard lock(g_mutex);
    g_api = std::move(api);
}

void initNdiOnce()
{
    static const bool once = (ndiApi()->initialize(), true);
    Q_UNUSED(once);
}
