#include "engine/sparsepageplan.h"

#include <algorithm>

namespace
{

// Runs of the pages of `grid` that are set in `a` and not in `b` (b may be empty: all clear).
QList<EffectTileRun> runsOfDifference(const QByteArray &a, const QByteArray &b, int gridWidth)
{
    QList<EffectTileRun> runs;
    if (gridWidth <= 0)
        return runs;
    const auto inA = [&](qsizetype i) { return a[i] != 0; };
    const auto inB = [&](qsizetype i) { return i < b.size() && b[i] != 0; };
    const qsizetype rows = a.size() / gridWidth;
    for (qsizetype row = 0; row < rows; ++row) {
        for (int col = 0; col < gridWidth;) {
            const qsizetype i = row * gridWidth + col;
            if (!inA(i) || inB(i)) {
                ++col;
                continue;
            }
            const int start = col;
            while (col < gridWidth && inA(row * gridWidth + col) && !inB(row * gridWidth + col))
                ++col;
            runs.append({start, int(row), col - start});
        }
    }
    return runs;
}

} // namespace

SparsePagePlan planSparsePages(const QByteArray &committed, const QByteArray &wanted, int gridWidth)
{
    SparsePagePlan plan;
    if (gridWidth <= 0 || wanted.size() % gridWidth != 0)
        return plan;
    const bool sameGrid = committed.size() == wanted.size();
    plan.commit = runsOfDifference(wanted, sameGrid ? committed : QByteArray(), gridWidth);
    if (sameGrid)
        plan.decommit = runsOfDifference(committed, wanted, gridWidth);
    return plan;
}

QRect sparsePageRegion(const EffectTileRun &run, int pageWidth, int pageHeight, int width,
                       int height)
{
    if (pageWidth <= 0 || pageHeight <= 0 || run.length <= 0 || run.column < 0 || run.row < 0)
        return {};
    const qint64 x0 = qint64(run.column) * pageWidth;
    const qint64 y0 = qint64(run.row) * pageHeight;
    const qint64 x1 = std::min<qint64>(x0 + qint64(run.length) * pageWidth, width);
    const qint64 y1 = std::min<qint64>(y0 + pageHeight, height);
    if (x0 >= x1 || y0 >= y1)
        return {};
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

int sparsePageColumns(int width, int pageWidth)
{
    return width > 0 && pageWidth > 0 ? (width + pageWidth - 1) / pageWidth : 0;
}

int sparsePageRows(int height, int pageHeight)
{
    return height > 0 && pageHeight > 0 ? (height + pageHeight - 1) / pageHeight : 0;
}
