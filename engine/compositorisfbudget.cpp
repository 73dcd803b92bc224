// The compositor's view of the reports that every runtime of the process shares: the ISF
// budget and the person mattes.
#include "engine/compositorengine.h"
#include "engine/effectexecutor.h"
#include "engine/isfbudget.h"

int CompositorEngine::isfBudgetGen() const
{
    return isfBudgetGeneration();
}

QVariantMap CompositorEngine::isfBudgetReport() const
{
    return ::isfBudgetReport();
}

QVariantMap CompositorEngine::personMatteStatus(int role) const
{
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    if (hooks.personMatteStatus)
        return hooks.personMatteStatus(role);
    // Without the vision runtime no matte ever runs.
    return {{QStringLiteral("active"), false}, {QStringLiteral("count"), 0}};
}
