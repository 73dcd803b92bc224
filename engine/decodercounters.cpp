#include "engine/decodercounters.h"

#include <atomic>

namespace
{
std::atomic<quint64> g_opens{0};
std::atomic<quint64> g_givenUp{0};
} // namespace

quint64 decoderOpenCount()
{
    return g_opens.load(std::memory_order_relaxed);
}

quint64 decoderGiveUpCount()
{
    return g_givenUp.load(std::memory_order_relaxed);
}

void noteDecoderOpen()
{
    g_opens.fetch_add(1, std::memory_order_relaxed);
}

void noteDecodersGivenUp(quint64 n)
{
    g_givenUp.fetch_add(n, std::memory_order_relaxed);
}
