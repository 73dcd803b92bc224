#pragma once

// Small patches and pictures made from a stream of choices, for the renderer's reference test
// (choices from a seeded generator) and its fuzz entry (choices from the input bytes). They
// reach every branch the renderer has: unknown profiles, colour orders outside the table, 16
// bits, every filter, freeform, snake, rotations and flips, universes past the ceiling,
// footprints past channel 512, other outputs, disabled fixtures and the picture formats read
// in place or converted.

#include "lighting/pixelpatch.h"

#include <QImage>

#include <functional>

// A choice among `count`: 0 .. count - 1.
using PatchChoice = std::function<int(int count)>;

inline PixelPatch generatedPatch(const PatchChoice &pick)
{
    static const double gammas[] = {0.0, 1.0, 0.45, 1.8, 2.2, 2.5, 3.7, -1.0};
    static const double filters[] = {0.25, 0.5, 1.0, 1.5, 2.0, 3.3, 7.0, 16.0};
    PixelPatch patch;
    patch.maxUniverses = 1 + pick(5);
    const int profiles = 1 + pick(3);
    for (int i = 0; i < profiles; ++i) {
        PixelProfile p;
        p.id = QStringLiteral("p%1").arg(i);
        p.cellsX = 1 + pick(6);
        p.cellsY = 1 + pick(4);
        p.color = pick(10) == 0 ? 9 : pick(8);
        p.bits = pick(4) == 0 ? 16 : 8;
        p.gamma = pick(5) == 0 ? 0.3 + pick(1000) / 250.0 : gammas[pick(8)];
        p.snakeCells = pick(2);
        p.freeform = pick(4) == 0;
        p.filter = pick(8) == 0 ? 5 : pick(3);
        p.filterX = filters[pick(8)];
        p.filterY = filters[pick(8)];
        patch.profiles.append(p);
    }
    const int fixtures = 1 + pick(6);
    for (int i = 0; i < fixtures; ++i) {
        PixelFixture f;
        f.fixtureId = i + 1;
        // One in eight names a profile that does not exist.
        f.profileId = QStringLiteral("p%1").arg(pick(8) == 0 ? 7 : pick(profiles));
        f.universe = pick(patch.maxUniverses + 2) - 1;
        f.startChannel = pick(6) == 0 ? pick(520) : 1 + pick(40);
        f.x = (pick(40) - 8) / (pick(3) == 0 ? 2.0 : 1.0);
        f.y = (pick(30) - 6) / (pick(3) == 0 ? 2.0 : 1.0);
        f.rotation = 90 * (pick(6) - 1);
        f.flipX = pick(2);
        f.flipY = pick(2);
        f.cells = pick(24);
        f.out = pick(3);
        f.disabled = pick(8) == 0;
        patch.fixtures.append(f);
    }
    return patch;
}

// A picture of 1..48 by 1..32 pixels in one of the formats the pixel output may be handed.
inline QImage generatedPicture(const PatchChoice &pick)
{
    static const QImage::Format formats[] = {QImage::Format_RGBA8888, QImage::Format_RGBA8888,
                                             QImage::Format_RGBX8888, QImage::Format_RGB32,
                                             QImage::Format_ARGB32,   QImage::Format_RGB888,
                                             QImage::Format_BGR888,   QImage::Format_RGBA64};
    const int w = 1 + pick(48);
    const int h = 1 + pick(32);
    QImage rgba(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        uchar *row = rgba.scanLine(y);
        for (int x = 0; x < 4 * w; ++x)
            row[x] = uchar(pick(256));
    }
    return rgba.convertToFormat(formats[pick(8)]);
}
