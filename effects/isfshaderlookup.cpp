#include "effects/isfshaderlookup.h"

#include <atomic>

namespace
{
std::atomic<IsfShaderLookup *> g_current{nullptr};
}

IsfShaderLookup::~IsfShaderLookup() = default;

IsfShaderLookup *IsfShaderLookup::current()
{
    return g_current.load();
}

void IsfShaderLookup::setCurrent(IsfShaderLookup *lookup)
{
    g_current.store(lookup);
}

void IsfShaderLookup::clearCurrent(IsfShaderLookup *lookup)
{
    g_current.compare_exchange_strong(lookup, nullptr);
}
