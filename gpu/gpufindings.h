#pragma once

#include "gpu/gpuinventory.h"

#include <QList>
#include <QString>
#include <QStringList>

// Plain-language findings about an inventory: software rendering, a level below 11_0,
// screens on another card, a bigger card left unused.
struct GpuFinding
{
    QString text;
    // True for the findings that exist only because a second card is in the machine; the
    // interface's system verdict leaves them out, the preflight check and the log keep them.
    bool twoCardFact = false;
};

QList<GpuFinding> collectGpuFindings(const GpuInventory &inventory);
QStringList gpuFindings(const GpuInventory &inventory);
QStringList gpuSystemFindings(const GpuInventory &inventory);
