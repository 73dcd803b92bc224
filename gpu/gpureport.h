#pragma once

#include "gpu/gpuinventory.h"

#include <QString>
#include <QStringList>

// The GPU report: one compact JSON object for the interface (SETUP's card lists, the system
// verdict, the preflight check), built once per run and kept; and its one-line log summary.

// findings: the texts of gpuFindings(inventory).
QString gpuReportJson(const GpuInventory &inventory, const QStringList &findings);
QString gpuSummaryText(const GpuInventory &inventory, const QStringList &findings);

// Writes the summary as a warning when there are findings, as an info line otherwise.
void logGpuSummary(const GpuInventory &inventory, const QStringList &findings);

void setGpuReport(const QString &report);
QString cachedGpuReport();
