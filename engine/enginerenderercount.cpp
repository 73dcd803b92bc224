#include "engine/enginerenderercount.h"

#include <atomic>

namespace
{

std::atomic<int> liveRenderers{0};

} // namespace

void EngineRendererCount::add()
{
    liveRenderers.fetch_add(1);
}

void EngineRendererCount::remove()
{
    liveRenderers.fetch_sub(1);
}

int liveEngineRenderers()
{
    return liveRenderers.load();
}
