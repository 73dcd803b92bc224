#include "core/processswitches.h"

#include <QtGlobal>

bool envSwitchOn(const char *name)
{
    return qEnvironmentVariableIntValue(name) != 0;
}

std::atomic<bool> atlasEnabled{!envSwitchOn("ZOMO_NO_ATLAS")};
std::atomic<bool> fxBoundsEnabled{!envSwitchOn("ZOMO_NO_FX_BOUNDS")};
std::atomic<bool> fxTilesEnabled{!envSwitchOn("ZOMO_NO_FX_TILES")};
std::atomic<bool> inlineCcEnabled{!envSwitchOn("ZOMO_NO_INLINE_CC")};
std::atomic<bool> smallPreviewEnabled{envSwitchOn("ZOMO_SMALL_PV")};
