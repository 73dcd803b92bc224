#include "outputs/calibscene.h"

#include "outputs/calibrator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct PlacedSight {
    CalibSight::Kind kind;
    int column;
    int row;
    float weight;
};

} // namespace

StripeCaptures renderCalibScene(const CalibScene &scene)
{
    StripeCaptures cap;
    cap.gridW = scene.gridW;
    cap.gridH = scene.gridH;
    cap.projW = scene.projW;
    cap.projH = scene.projH;
    cap.roiX = scene.roiX;
    cap.roiY = scene.roiY;
    cap.roiW = scene.roiW;
    cap.roiH = scene.roiH;
    const int n = scene.subSamples;
    const size_t cells = size_t(scene.gridW) * scene.gridH;

    // Where every sub-sample looks does not change between shots: work it out once.
    std::vector<PlacedSight> sights(cells * size_t(n * n));
    std::vector<int8_t> fixed(cells, 0);
    std::vector<float> fixedValue(cells, 0);
    for (int row = 0; row < scene.gridH; ++row) {
        for (int col = 0; col < scene.gridW; ++col) {
            const size_t c = size_t(row) * scene.gridW + col;
            double b = 0;
            if (scene.fixedCell && scene.fixedCell(col, row, b)) {
                fixed[c] = 1;
                fixedValue[c] = float(b);
            }
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    const double x = ((k + 0.5) / n + col) / scene.gridW;
                    const double y = ((j + 0.5) / n + row) / scene.gridH;
                    const CalibSight s = scene.sight(x, y);
                    PlacedSight &p = sights[c * size_t(n * n) + size_t(j * n + k)];
                    p.kind = s.kind;
                    p.weight = float(s.weight);
                    p.column = std::clamp(int(std::floor(s.px * scene.projW)), 0, scene.projW - 1);
                    p.row = std::clamp(int(std::floor(s.py * scene.projH)), 0, scene.projH - 1);
                }
            }
        }
    }

    std::vector<CalibShot> shots;
    shots.push_back({CalibShot::White, 0, false, 1, 1});
    shots.push_back({CalibShot::Black, 0, false, 0, 0});
    const int nX = bitsFor(scene.projW);
    const int nY = bitsFor(scene.projH);
    for (int b = nX - 1; b >= 2; --b)
        for (bool inv : {false, true})
            shots.push_back({CalibShot::StripesX, b, inv, 0, 0});
    for (int b = nY - 1; b >= 2; --b)
        for (bool inv : {false, true})
            shots.push_back({CalibShot::StripesY, b, inv, 0, 0});

    uint32_t state = scene.seed;
    std::vector<uint8_t> columnBit(size_t(scene.projW)), rowBit(size_t(scene.projH));
    for (CalibShot &shot : shots) {
        for (int i = 0; i < scene.projW; ++i)
            columnBit[size_t(i)] = uint8_t(shot.kind == CalibShot::White ? 1
                                           : shot.kind == CalibShot::StripesX
                                               ? grayBit(i, shot.bit) ^ int(shot.inverse)
                                               : 0);
        for (int i = 0; i < scene.projH; ++i)
            rowBit[size_t(i)] = uint8_t(shot.kind == CalibShot::White ? 1
                                        : shot.kind == CalibShot::StripesY
                                            ? grayBit(i, shot.bit) ^ int(shot.inverse)
                                            : 0);
        if (shot.kind == CalibShot::StripesX) {
            const int left = int(scene.projW * 0.3);
            shot.meanAll = double(std::count(columnBit.begin(), columnBit.end(), 1)) / scene.projW;
            shot.meanLeft =
                double(std::count(columnBit.begin(), columnBit.begin() + left, 1)) / left;
        } else if (shot.kind == CalibShot::StripesY) {
            shot.meanAll = double(std::count(rowBit.begin(), rowBit.end(), 1)) / scene.projH;
            shot.meanLeft = shot.meanAll;
        }
        const double gain = scene.gain ? scene.gain(shot) : 1.0;
        std::vector<uint16_t> grid(cells);
        for (size_t c = 0; c < cells; ++c) {
            state = 1664525u * state + 1013904223u;
            const int noise = int((state >> 16) % 5) - 2;
            double value;
            if (fixed[c]) {
                value = fixedValue[c] * gain;
            } else {
                double s = 0;
                const PlacedSight *p = &sights[c * size_t(n * n)];
                for (int i = 0; i < n * n; ++i) {
                    switch (p[i].kind) {
                    case CalibSight::Dark:
                        break;
                    case CalibSight::Lit: {
                        const bool on =
                            shot.kind == CalibShot::White ||
                            (shot.kind == CalibShot::StripesX && columnBit[size_t(p[i].column)]) ||
                            (shot.kind == CalibShot::StripesY && rowBit[size_t(p[i].row)]);
                        s += on ? p[i].weight : 0;
                        break;
                    }
                    case CalibSight::Spill:
                        s += p[i].weight * shot.meanLeft;
                        break;
                    }
                }
                value = (s / (n * n) + 20) * gain;
            }
            const long v = std::clamp(std::lround(noise + value), 0L, 255L);
            grid[c] = uint16_t(2 * v);
        }
        switch (shot.kind) {
        case CalibShot::White:
            cap.white = std::move(grid);
            break;
        case CalibShot::Black:
            cap.black = std::move(grid);
            break;
        case CalibShot::StripesX:
            (shot.inverse ? cap.stripesXInv : cap.stripesX).push_back(std::move(grid));
            break;
        case CalibShot::StripesY:
            (shot.inverse ? cap.stripesYInv : cap.stripesY).push_back(std::move(grid));
            break;
        }
    }
    return cap;
}
