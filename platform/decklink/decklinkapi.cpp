#include "platform/decklink/decklinkapi.h"

#include <mutex>

namespace {

// This platform has no DeckLink driver: there is never an iterator.
class DeckLinkNotInstalled : public DeckLinkApi
{
public:
    bool devices(std::vector<std::shared_ptr<DeckLinkDevice>> &out) override
    {
        out.clear();
        return false;
    }
};

std::mutex g_mutex;
std::shared_ptr<DeckLinkApi> g_api;

} // namespace

DeckLinkInputFrame::~DeckLinkInputFrame() = default;
DeckLinkInputCallback::~DeckLinkInputCallback() = default;
DeckLinkInput::~DeckLinkInput() = default;
DeckLinkVideoBuffer::~DeckLinkVideoBuffer() = default;
DeckLinkOutputFrame::~DeckLinkOutputFrame() = default;
DeckLinkOutput::~DeckLinkOutput() = default;
DeckLinkConfiguration::~DeckLinkConfiguration() = default;
DeckLinkProfile::~DeckLinkProfile() = default;
DeckLinkProfileManager::~DeckLinkProfileManager() = default;
DeckLinkDevice::~DeckLinkDevice() = default;
DeckLinkApi::~DeckLinkApi() = default;

std::shared_ptr<DeckLinkApi> deckLinkApi()
{
    std::lock_guard lock(g_mutex);
    if (!g_api)
        g_api = std::make_shared<DeckLinkNotInstalled>();
    return g_api;
}

void setDeckLinkApi(std::shared_ptr<DeckLinkApi> api)
{
    std::lock_guard lock(g_mutex);
    g_api = std::move(api);
}
