#include "diagnostics/isftestsections.h"

namespace
{
IsfTestLutChecks &lutChecks()
{
    static IsfTestLutChecks checks = nullptr;
    return checks;
}
} // namespace

bool setIsfTestLutChecks(IsfTestLutChecks checks)
{
    lutChecks() = checks;
    return true;
}

void runIsfTestLutChecks(const ClaimPrinter &claim)
{
    if (IsfTestLutChecks checks = lutChecks())
        checks(claim);
}
