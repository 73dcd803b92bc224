#pragma once

#include "engine/layereffectpass.h"

#include <QColor>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

struct BakeJob;

// What the multi-screen runs share: the cell layout with fixed settings, the effect's parameter
// list, and readers that turn kept 384 x 216 bake frames into colour names.
class MultyScreenFixtures
{
public:
    static constexpr int kFrameW = 384;
    static constexpr int kFrameH = 216;

    // The cell layout both layer drawers use, with neutral settings besides these.
    static std::vector<GridCell> multyscreenCells(int columns, int rows, int order, int seed,
                                                  float size, float first, float second,
                                                  int sources);
    // 44 parameters: the defaults, then the overrides in order.
    static QList<double> multyscreenCols(const QList<std::pair<int, double>> &overrides);
    // Colours of kept frames (alpha 255); black for a frame that was not kept.
    static QColor keptPixelColor(const BakeJob &job, int frame, int x, int y);
    static QColor keptCellColor(const BakeJob &job, int frame, int row, int column);
    // The six cell-centre names of a 3 x 2 grid in the band from x0, row 0 first.
    static QString cellRowNames(const BakeJob &job, int frame, int x0, int width);
    static QString colorName(const QColor &colour);
    static QString rgbText(const QColor &colour);
};
