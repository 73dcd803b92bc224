#include "platform/aja/ajaapi.h"

#include <mutex>

namespace {

class AjaNotInstalled : public AjaApi
{
public:
    int deviceCount() override { return 0; }
    std::unique_ptr<AjaCard> open(int) override { return nullptr; }
};

std::mutex g_mutex;
std::shared_ptr<AjaApi> g_api;

} // namespace

AjaCard::~AjaCard() = default;
AjaApi::~AjaApi() = default;

std::shared_ptr<AjaApi> ajaApi()
{
    std::lock_guard lock(g_mutex);
    if (!g_api)
        g_api = std::make_shared<AjaNotInstalled>();
    return g_api;
}

void setAjaApi(std::shared_ptr<AjaApi> api)
{
    std::lock_guard lock(g_mutex);
    g_api = std::move(api);
}
