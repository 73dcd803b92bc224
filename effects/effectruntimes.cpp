#include "effects/effectruntimes.h"

#include "effects/isfruntime.h"
#include "engine/effectexecutor.h"
#include "engine/effectruntimeinstaller.h"

void installEffectRuntimes()
{
    EffectRuntimeInstaller::install();
    installIsfRuntimeHooks(effectRuntimeHooks());
}

void uninstallEffectRuntimes()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.isfDraw = {};
    hooks.isfCollectIdle = {};
    hooks.isfReleaseAll = {};
    EffectRuntimeInstaller::uninstall();
}
