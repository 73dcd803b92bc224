// The compositor's view of the ISF budget report, which every ISF runtime of the process shares.
#include "engine/compositorengine.h"
#include "engine/isfbudget.h"

int CompositorEngine::isfBudgetGen() const
{
    return isfBudgetGeneration();
}

QVariantMap CompositorEngine::isfBudgetReport() const
{
    return ::isfBudgetReport();
}
