#include "media/livedevice.h"

#include <mutex>

namespace {

std::mutex g_openerMutex;
LiveDeviceOpener g_opener;

} // namespace

LiveDevice::~LiveDevice() = default;

QString LiveDevice::modeText()
{
    return {};
}

int LiveDevice::setExposureLock(int)
{
    return 0;
}

void setLiveDeviceOpener(LiveDeviceOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

std::unique_ptr<LiveDevice> openLiveDevice(const QString &kind, const QString &identity)
{
    LiveDeviceOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    return opener ? opener(kind, identity) : nullptr;
}

LiveDeviceOpener installedLiveDeviceOpener()
{
    std::lock_guard lock(g_openerMutex);
    return g_opener;
}
