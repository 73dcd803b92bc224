#include "control/ltccapture.h"

#include <mutex>

LtcCapture::~LtcCapture() = default;

namespace
{
std::mutex g_factoryMutex;
LtcCaptureFactory g_factory;
} // namespace

void setLtcCaptureFactory(LtcCaptureFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<LtcCapture> makeLtcCapture()
{
    std::lock_guard lock(g_factoryMutex);
    return g_factory ? g_factory() : nullptr;
}
