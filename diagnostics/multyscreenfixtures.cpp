#include "diagnostics/multyscreenfixtures.h"

#include "bake/bakejob.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

std::vector<GridCell> MultyScreenFixtures::multyscreenCells(int columns, int rows, int order,
                                                            int seed, float size, float first,
                                                            float second, int sources)
{
    GridParams p;
    p.columns = columns < 2 ? 1 : std::min(columns, 64);
    p.rows = rows < 2 ? 1 : std::min(rows, 64);
    p.order = order;
    p.seed = quint32(seed);
    p.size = size;
    p.jitter = first;
    p.wobble = second;
    p.layerCount = std::clamp(sources, 0, 16);
    p.tintMode = 0;
    std::fill(std::begin(p.colourA), std::end(p.colourA), 1.0f);
    std::fill(std::begin(p.colourB), std::end(p.colourB), 1.0f);
    p.opacityBase = 1.0f;
    p.sizeEnd = 1.0f;
    p.opacityEnd = 1.0f;
    return LayerEffectPass::buildWarpMesh(p);
}

QList<double> MultyScreenFixtures::multyscreenCols(const QList<std::pair<int, double>> &overrides)
{
    QList<double> cols(44, 0.0);
    for (const auto &[position, value] : {std::pair{0, 1.0},
                                          {1, 1.0},
                                          {3, 0.1},
                                          {4, 3.0},
                                          {5, 2.0},
                                          {6, 3.0},
                                          {7, 4.0},
                                          {35, 1.0},
                                          {37, 1.0}})
        cols[position] = value;
    for (const auto &[position, value] : overrides) {
        if (position >= 0 && position < cols.size())
            cols[position] = value;
    }
    return cols;
}

QColor MultyScreenFixtures::keptPixelColor(const BakeJob &job, int frame, int x, int y)
{
    const auto it = job.capturedFrames.find(frame);
    const qsizetype at = (qsizetype(y) * kFrameW + x) * 4;
    if (it == job.capturedFrames.end() || x < 0 || y < 0 || at + 3 >= it->second.size())
        return QColor(0, 0, 0);
    const auto *p = reinterpret_cast<const uchar *>(it->second.constData()) + at;
    return QColor(p[0], p[1], p[2]);
}

QColor MultyScreenFixtures::keptCellColor(const BakeJob &job, int frame, int row, int column)
{
    const int y = int(std::floor((row + 0.5) * kFrameH * 0.5));
    const int x = int(std::floor((column + 0.5) * kFrameW / 3.0));
    return keptPixelColor(job, frame, x, y);
}

QString MultyScreenFixtures::cellRowNames(const BakeJob &job, int frame, int x0, int width)
{
    QStringList names;
    for (int y : {54, 162}) {
        for (int i = 0; i < 3; ++i) {
            const int x = int(std::floor((i + 0.5) * width / 3.0 + x0));
            names.append(colorName(keptPixelColor(job, frame, x, y)));
        }
    }
    return names.join(QLatin1Char(' '));
}

QString MultyScreenFixtures::colorName(const QColor &c)
{
    const int r = c.red(), g = c.green(), b = c.blue();
    if (r >= 201 && g <= 59 && b <= 59)
        return QStringLiteral("red");
    if (g >= 201 && r <= 59 && b <= 59)
        return QStringLiteral("green");
    if (b >= 201 && r <= 59 && g <= 59)
        return QStringLiteral("blue");
    if (r <= 19 && g <= 19 && b <= 19)
        return QStringLiteral("black");
    if (r >= 201 && g >= 201 && b >= 201)
        return QStringLiteral("white");
    return rgbText(c);
}

QString MultyScreenFixtures::rgbText(const QColor &c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}
