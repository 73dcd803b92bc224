#include "media/decoderservices.h"

#include <mutex>

std::atomic<quint64> decodeStatsCounter{0};

namespace {

std::mutex g_servicesMutex;
DecoderServices g_services;
std::atomic<std::atomic<quint64> *> g_decodedFrames{nullptr};
std::atomic<const std::atomic<bool> *> g_diagLog{nullptr};

} // namespace

void setDecoderServices(const DecoderServices &services)
{
    std::lock_guard lock(g_servicesMutex);
    g_services = services;
    g_decodedFrames.store(services.decodedFrames);
    g_diagLog.store(services.diagLog);
}

DecoderServices decoderServices()
{
    std::lock_guard lock(g_servicesMutex);
    return g_services;
}

bool decoderDiagLog()
{
    const std::atomic<bool> *flag = g_diagLog.load();
    return flag && flag->load();
}

void countDecodedFrame()
{
    decodeStatsCounter.fetch_add(1);
    if (std::atomic<quint64> *counter = g_decodedFrames.load())
        counter->fetch_add(1);
}
