#include "platform/capture/captureapi.h"

#include "platform/capture/v4l2captureapi.h"

#include <mutex>

namespace {

std::mutex g_apiMutex;
std::shared_ptr<CaptureApi> g_api;

} // namespace

CaptureDevice::~CaptureDevice() = default;
CaptureApi::~CaptureApi() = default;

std::shared_ptr<CaptureApi> captureApi()
{
    std::lock_guard lock(g_apiMutex);
    if (!g_api)
        g_api = std::make_shared<V4l2CaptureApi>();
    return g_api;
}

void setCaptureApi(std::shared_ptr<CaptureApi> api)
{
    std::lock_guard lock(g_apiMutex);
    g_api = std::move(api);
}
