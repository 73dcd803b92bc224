#include "effects/effectruntimes.h"

#include "effects/isfruntime.h"
#include "engine/effectexecutor.h"
#include "engine/effectruntimeinstaller.h"
#include "engine/effecttilepager.h"
#include "engine/sparsetilepager.h"

void installEffectRuntimes()
{
    EffectRuntimeInstaller::install();
    installIsfRuntimeHooks(effectRuntimeHooks());
    setEffectTilePagerMaker(&SparseTilePager::make);
}

void uninstallEffectRuntimes()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.isfDraw = {};
    hooks.isfCollectIdle = {};
    hooks.isfReleaseAll = {};
    EffectRuntimeInstaller::uninstall();
    setEffectTilePagerMaker({});
}
