#pragma once

#include <functional>

class ClaimPrinter;

// The LUT library's checks within "--isftest" come from the LUT side of the build: it sets them
// before main. Without them the run checks the ISF library alone.
using IsfTestLutChecks = void (*)(const ClaimPrinter &claim);
bool setIsfTestLutChecks(IsfTestLutChecks checks);
void runIsfTestLutChecks(const ClaimPrinter &claim);
