#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/multyscreenfixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"
#include "engine/layereffectpass.h"
#include "engine/layerstate.h"
#include "engine/sourcebinding.h"

#include <QMutexLocker>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <memory>

// The multi-screen effect: how cells take their sources, how the grid is drawn through the
// offline renderer, each look of the cells, jitter and drift, and which layers it hides.

namespace
{

using F = MultyScreenFixtures;

struct TopLayer {
    double px = 0;
    double sx = 20;
};

BakeFrame gridFrame(const QVariantMap &op, const TopLayer &top)
{
    const QList<double> neutral = defaultPackedLayers();
    BakeFrame frame;
    const char *colours[4] = {"solid://#FF0000", "solid://#00FF00", "solid://#0000FF",
                              "solid://#FFFFFF"};
    for (int i = 0; i < 4; ++i) {
        DeckSlot s = DeckSlot::fromNumbers(neutral.constData());
        s.px = i == 3 ? top.px : 0;
        s.py = 0;
        s.ax = s.ay = 0;
        s.sx = i == 3 ? top.sx : 20;
        s.sy = 20;
        s.fxIndex = i == 3 ? 0 : -1;
        s.appendTo(frame.packed);
        frame.srcs.append(QByteArray(colours[i]));
    }
    const DeckFxEntry entry =
        CompositorEngine::deckFxEntryFromMap({{QStringLiteral("fxops"), QVariantList{op}}});
    frame.fx = {DeckFxRecord::fromEntry(entry, 0)};
    return frame;
}

QVariantMap opMap(int a3, const QList<double> &cols)
{
    QVariantList list;
    for (double c : cols)
        list.append(c);
    return {{"t", 67}, {"a1", 3}, {"a2", 2}, {"a3", a3}, {"cols", list}};
}

std::unique_ptr<BakeJob> bake(const QList<BakeFrame> &frames)
{
    auto job = std::make_unique<BakeJob>();
    job->w = F::kFrameW;
    job->h = F::kFrameH;
    job->fps = 25;
    job->verifyOnly = true;
    {
        QMutexLocker lock(&job->queueMutex);
        for (const BakeFrame &f : frames)
            job->queue.push_back(f);
    }
    job->totalFrames = int(frames.size());
    job->framesPushed.store(int(frames.size()));
    for (int i = 0; i < frames.size(); ++i)
        job->captureFrames.insert(i);
    bakeRenderLoop(*job);
    return job;
}

bool near(const QColor &c, int r, int g, int b, int tolerance)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

QString shortest(double v)
{
    return QString::number(v, 'g');
}

double leftShift(const std::vector<GridCell> &a, const std::vector<GridCell> &b, double *largest)
{
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const double shift = std::fabs(double(a[i].left) - double(b[i].left)) * 4;
        sum += shift;
        if (largest)
            *largest = std::max(*largest, shift);
    }
    return sum;
}

} // namespace

int zmRunMultyScreenTest()
{
    QStringList failed;

    // Stage 1: the cell layout called directly.
    {
        const std::vector<GridCell> cells = F::multyscreenCells(3, 2, 4, 7, 1.0f, 0, 0, 3);
        int counts[3] = {0, 0, 0};
        for (const GridCell &c : cells) {
            if (c.slot >= 0 && c.slot < 3)
                ++counts[c.slot];
        }
        if (counts[0] != 2 || counts[1] != 2 || counts[2] != 2)
            failed.append(QStringLiteral("random order is not even: %1/%2/%3 of 6 cells (each "
                                         "source must appear twice)")
                              .arg(counts[0])
                              .arg(counts[1])
                              .arg(counts[2]));
    }
    {
        const std::vector<GridCell> cells = F::multyscreenCells(3, 3, 5, 1, 1.0f, 0, 0, 4);
        const int centre = cells.size() > 4 ? cells[4].slot : -1;
        if (centre != 0)
            failed.append(QStringLiteral("centre-out: the centre cell of 3x3 took source %1, not "
                                         "the first")
                              .arg(centre));
    }
    {
        const std::vector<GridCell> cells = F::multyscreenCells(3, 3, 6, 1, 1.0f, 0, 0, 9);
        const int centre = cells.size() > 4 ? cells[4].slot : -1;
        if (centre != 8)
            failed.append(QStringLiteral("edges-in: the centre cell of 3x3 took source %1, not "
                                         "the last")
                              .arg(centre));
    }
    {
        const std::vector<GridCell> cells = F::multyscreenCells(4, 3, 3, 1, 1.0f, 0, 0, 2);
        const bool checker =
            cells.size() == 12 && std::all_of(cells.begin(), cells.end(), [](const GridCell &c) {
                return c.slot == (c.row + c.column) % 2;
            });
        if (!checker)
            failed.append(QStringLiteral("checker: neighbouring cells repeat a source"));
    }
    {
        GridCell whole;
        CellPlacement placed;
        LayerEffectPass::placeCell(whole, 0, {-1, 1, 1, -1}, 0, 0, 0, 100, 100, 1920, 1080,
                                   &placed);
        if (std::fabs(placed.cropL - 0.21875) > 0.0001 || placed.cropT != 0)
            failed.append(QStringLiteral("fill crop of 16:9 into a square: L %1 T %2 (expected "
                                         "0.21875 / 0)")
                              .arg(shortest(placed.cropL), shortest(placed.cropT)));
    }

    // Stage 2: the grid bake.
    const QList<double> gridCols{1, 1, 0, 0.1, 3, 2, 3, 4};
    const std::unique_ptr<BakeJob> grid =
        bake({gridFrame(opMap(256, gridCols), {}), gridFrame(opMap(258, gridCols), {}),
              gridFrame(opMap(257, gridCols), {}), gridFrame(opMap(0, gridCols), {}),
              gridFrame(opMap(256, gridCols), {192, 10})});
    if (!grid->ok.load() || grid->capturedFrames.size() < 5) {
        qInfo("[selftest] MULTYSCREENTEST: bake failed (%s) -> RED",
              qUtf8Printable(grid->errorText()));
        return 1;
    }
    const QString rows = F::cellRowNames(*grid, 0, 0, 384);
    const QString snake = F::cellRowNames(*grid, 1, 0, 384);
    const QString columns = F::cellRowNames(*grid, 2, 0, 384);
    const struct {
        const char *name;
        const QString &read;
        const char *expected;
    } grids[] = {{"rows", rows, "blue green red blue green red"},
                 {"snake", snake, "blue green red red green blue"},
                 {"columns", columns, "blue red green green blue red"}};
    for (const auto &g : grids) {
        if (g.read != QLatin1String(g.expected))
            failed.append(QStringLiteral("%1: %2 (expected %3)")
                              .arg(QLatin1String(g.name), g.read, QLatin1String(g.expected)));
    }
    const QString nearLeft = F::colorName(F::keptPixelColor(*grid, 0, 10, 54));
    const QString nearRight = F::colorName(F::keptPixelColor(*grid, 0, 374, 54));
    if (nearLeft != QLatin1String("blue") || nearRight != QLatin1String("red"))
        failed.append(QStringLiteral("Fill does not cover the cell: near the left edge %1, near "
                                     "the right edge %2 (expected blue / red)")
                          .arg(nearLeft, nearRight));
    const QString gapHidden = F::colorName(F::keptPixelColor(*grid, 0, 128, 108));
    if (gapHidden != QLatin1String("black"))
        failed.append(QStringLiteral("gap with sources hidden shows %1 (expected black: the solid "
                                     "is transparent, the sources are hidden)")
                          .arg(gapHidden));
    const QString gapShown = F::colorName(F::keptPixelColor(*grid, 3, 128, 108));
    if (gapShown != QLatin1String("blue"))
        failed.append(QStringLiteral("gap with sources visible shows %1 (expected blue: the top "
                                     "source layer)")
                          .arg(gapShown));
    const QString rightHalf = F::cellRowNames(*grid, 4, 192, 192);
    const QString expectedGrid = QStringLiteral("blue green red blue green red");
    if (rightHalf != expectedGrid)
        failed.append(QStringLiteral("solid on the right half: grid %1 (expected %2 inside the "
                                     "solid)")
                          .arg(rightHalf, expectedGrid));
    const QString leftHalf = F::colorName(F::keptPixelColor(*grid, 4, 96, 54));
    if (leftHalf != QLatin1String("black"))
        failed.append(QStringLiteral("solid on the right half: the left half shows %1 (expected "
                                     "black - the grid lives in the solid)")
                          .arg(leftHalf));

    // Stage 3: the look bake.
    const QList<QList<std::pair<int, double>>> looks = {
        {{21, 2}, {22, 1}, {23, 1}, {24, 0}},
        {{21, 2}, {22, 1}, {23, 0}, {24, 0}, {26, 1}, {27, 0}, {28, 0}, {29, 1}},
        {{21, 1}, {22, 1}, {23, 0}, {24, 0}},
        {{30, 0.5}},
        {{43, 1}},
        {{34, 1}, {35, 0}},
        {{32, 90}},
    };
    QList<BakeFrame> lookFrames;
    for (const auto &look : looks)
        lookFrames.append(gridFrame(opMap(256, F::multyscreenCols(look)), {}));
    const std::unique_ptr<BakeJob> lk = bake(lookFrames);
    if (!lk->ok.load() || lk->capturedFrames.size() < 7) {
        qInfo("[selftest] MULTYSCREENTEST: bake 2 failed (%s) -> RED",
              qUtf8Printable(lk->errorText()));
        return 1;
    }
    bool allYellow = true;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c)
            allYellow = allYellow && near(F::keptCellColor(*lk, 0, r, c), 255, 255, 0, 6);
    }
    if (!allYellow)
        failed.append(QStringLiteral("Fill yellow: cell 0,0 is %1 (expected every cell "
                                     "255,255,0)")
                          .arg(F::rgbText(F::keptCellColor(*lk, 0, 0, 0))));
    const QColor overX[3] = {F::keptCellColor(*lk, 1, 0, 0), F::keptCellColor(*lk, 1, 0, 1),
                             F::keptCellColor(*lk, 1, 0, 2)};
    if (!near(overX[0], 255, 0, 0, 6) || !near(overX[1], 128, 0, 128, 10) ||
        !near(overX[2], 0, 0, 255, 6))
        failed.append(QStringLiteral("colour over X: %1 | %2 | %3 (expected red | half | blue)")
                          .arg(F::rgbText(overX[0]), F::rgbText(overX[1]), F::rgbText(overX[2])));
    const QColor colorize = F::keptCellColor(*lk, 2, 0, 1);
    if (!near(colorize, 182, 0, 0, 12))
        failed.append(QStringLiteral("Colorize red on the green layer: %1 (expected about 182,0,0 "
                                     "- red at the green's brightness)")
                          .arg(F::rgbText(colorize)));
    const QColor half = F::keptCellColor(*lk, 3, 0, 0);
    if (!near(half, 0, 0, 128, 10))
        failed.append(QStringLiteral("screen opacity 50%: blue cell over black is %1 (expected "
                                     "about 0,0,128)")
                          .arg(F::rgbText(half)));
    const QColor mirrorMid = F::keptPixelColor(*lk, 4, 192, 54);
    const QColor mirrorRight = F::keptPixelColor(*lk, 4, 320, 54);
    if (!near(mirrorMid, 0, 255, 0, 6) || !near(mirrorRight, 0, 0, 255, 6))
        failed.append(QStringLiteral("mirror left-right: middle %1, right %2 (expected green, then "
                                     "blue again)")
                          .arg(F::rgbText(mirrorMid), F::rgbText(mirrorRight)));
    const QColor sizeLeft = F::keptPixelColor(*lk, 5, 64, 54);
    const QColor sizeRight = F::keptPixelColor(*lk, 5, 320, 54);
    if (!near(sizeLeft, 0, 0, 255, 6) || !near(sizeRight, 0, 0, 0, 6))
        failed.append(QStringLiteral("size over X to 0: left %1, right %2 (expected blue, black)")
                          .arg(F::rgbText(sizeLeft), F::rgbText(sizeRight)));
    const QColor rotCentre = F::keptCellColor(*lk, 6, 0, 0);
    const QColor rotEdge = F::keptPixelColor(*lk, 6, 10, 54);
    if (!near(rotCentre, 0, 0, 255, 6) || !near(rotEdge, 0, 0, 0, 6))
        failed.append(QStringLiteral("rotation 90: centre %1, left edge %2 (expected blue, black - "
                                     "the cell stands upright)")
                          .arg(F::rgbText(rotCentre), F::rgbText(rotEdge)));

    // Stage 4: jitter and drift, and the layers the effect takes out of the drawing.
    {
        const std::vector<GridCell> still = F::multyscreenCells(4, 3, 0, 1, 1.0f, 0, 0, 2);
        const std::vector<GridCell> moved = F::multyscreenCells(4, 3, 0, 1, 1.0f, 0.25f, 0, 2);
        double largest = 0;
        const double sum = leftShift(still, moved, &largest);
        if (!(sum > 0.01) || largest > 0.2501)
            failed.append(QStringLiteral("disperse: moved %1, max %2 of a cell (expected > 0 and "
                                         "<= 0.25)")
                              .arg(shortest(sum), shortest(largest)));
        auto drift = [](float time) {
            GridParams q;
            q.columns = 4;
            q.rows = 3;
            q.layerCount = 2;
            q.seed = 1;
            q.size = 1;
            q.opacityBase = 1;
            q.sizeEnd = 1;
            q.opacityEnd = 1;
            std::fill(std::begin(q.colourA), std::end(q.colourA), 1.0f);
            std::fill(std::begin(q.colourB), std::end(q.colourB), 1.0f);
            q.wobble = 0.2f;
            q.wobbleSpeed = 1.0f;
            q.time = time;
            return LayerEffectPass::buildWarpMesh(q);
        };
        const double driftSum = leftShift(drift(0.0f), drift(0.37f), nullptr);
        if (!(driftSum > 0.01))
            failed.append(
                QStringLiteral("drift does not move in time (%1)").arg(shortest(driftSum)));
    }
    qInfo("[selftest]   multyscreen look: fill %s · over X %s|%s|%s · colorize %s · opacity %s · "
          "mirror %s · size-over right %s · rot90 edge %s",
          qUtf8Printable(F::rgbText(F::keptPixelColor(*lk, 0, 64, 54))),
          qUtf8Printable(F::rgbText(overX[0])), qUtf8Printable(F::rgbText(overX[1])),
          qUtf8Printable(F::rgbText(overX[2])),
          qUtf8Printable(F::rgbText(F::keptPixelColor(*lk, 2, 192, 54))),
          qUtf8Printable(F::rgbText(F::keptPixelColor(*lk, 3, 64, 54))),
          qUtf8Printable(F::rgbText(mirrorRight)), qUtf8Printable(F::rgbText(sizeRight)),
          qUtf8Printable(F::rgbText(rotEdge)));
    {
        QList<LayerState> layers(4);
        EffectOpRecord op;
        op.code = EffectOpCode::MultyScreen;
        op.cols[4] = 2;
        op.cols[5] = 2;
        op.cols[6] = 4;
        layers[3].ops = {op};
        const std::vector<char> marks = SourceBinding::markEffectInputLayers(layers);
        QString digits;
        for (size_t i = 0; i < 4; ++i)
            digits += i < marks.size() && marks[i] ? QLatin1Char('1') : QLatin1Char('0');
        if (digits != QLatin1String("1010"))
            failed.append(QStringLiteral("render node control mask: %1%2%3%4 (expected 1010 - "
                                         "LAYER 2 and LAYER 4 are inputs)")
                              .arg(digits[0])
                              .arg(digits[1])
                              .arg(digits[2])
                              .arg(digits[3]));
    }
    const QString suffix =
        failed.isEmpty() ? QString() : QStringLiteral(" · ") + failed.join(QStringLiteral(" · "));
    qInfo("[selftest] MULTYSCREENTEST: rows [%s] · snake [%s] · columns [%s] · gap hidden %s / "
          "shown %s · on the right half [%s], left %s%s -> %s",
          qUtf8Printable(rows), qUtf8Printable(snake), qUtf8Printable(columns),
          qUtf8Printable(gapHidden), qUtf8Printable(gapShown), qUtf8Printable(rightHalf),
          qUtf8Printable(leftHalf), qUtf8Printable(suffix), failed.isEmpty() ? "GREEN" : "RED");
    return failed.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunMultyScreenTest);
