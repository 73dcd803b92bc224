#pragma once

#include "gpu/vramtag.h"

#include <QList>
#include <QString>
#include <QVariantList>

// Bytes as whole MB, rounded to the nearest.
inline int vramMb(qint64 bytes)
{
    return int((bytes + 524288) >> 20);
}

// The operator's name for a ledger row's component ("decklinkout" is "SDI output copy"); a tag
// without a name of its own is shown as itself.
QString vramTagLabel(const VramAllocation &row);

// The program's own video memory, once a second: per component for the system panel, and a log
// line when the total moved a lot.
class VramReport
{
public:
    struct Update {
        // One {"kind", "mb", "n"} map per row, in the rows' order (largest first).
        QVariantList breakdown;
        int totalMb = 0;
        // "[vram] ZOMO holds ..." when a line is due this time, else empty.
        QString logLine;
    };

    // `rows` and `totalBytes` as listVramAllocations gives them.
    Update update(const QList<VramAllocation> &rows, qint64 totalBytes, qint64 nowMs);

private:
    int m_lastLoggedMb = -1;
    qint64 m_lastLogMs = 0;
};
