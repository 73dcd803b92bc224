#pragma once

#include "lighting/pixelfixture.h"
#include "lighting/pixelnode.h"
#include "lighting/pixelprofile.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>

inline constexpr int kCeilingMax = 64;      // most universes a patch may use
inline constexpr int kSampleScaleMax = 8;   // densest sampling of the canvas
inline constexpr int kUniverseSize = 512;

// Canvas box of the cells of some fixtures; any is false when no cell counts.
struct PixelBounds
{
    QRectF rect;
    bool any = false;
};

// The pixel-map patch of one show. A value: copies share the three lists until one writes,
// so an undo snapshot costs three reference counts. Universes count from 0, channels from 1;
// absolute channel = universe * 512 + channel - 1.
struct PixelPatch
{
    QList<PixelProfile> profiles;
    QList<PixelFixture> fixtures;
    int maxUniverses = kCeilingMax;
    QList<PixelNode> nodes;
    int sampleScale = 4;

    // First profile with exactly that id, or null.
    const PixelProfile *profileById(const QString &id) const;
    // 0 without a profile; a freeform fixture's own count (at least 1); else the profile's grid.
    int cellCount(const PixelFixture &f) const;
    // Channels the fixture takes: cells times channels per cell; 0 without a profile.
    int footprint(const PixelFixture &f) const;

    // Canvas position (top-left corner) of cell i; (0, 0) for a cell that does not exist.
    QPointF cellPosition(const PixelFixture &f, int i) const;
    // The same for a fixture whose profile the caller already holds and whose cell count it
    // knows, without looking either up again (for loops over every cell).
    static QPointF cellPositionIn(const PixelProfile &p, const PixelFixture &f, int cells, int i);
    // Absolute channels of cell i, ascending; empty for a cell that does not exist.
    QList<int> cellChannels(const PixelFixture &f, int i) const;
    // Box of the cells of the fixtures of one output (a negative index: all outputs).
    PixelBounds boundsFor(int out) const;
    // Address of the first enabled node whose range holds the universe, or empty.
    QString targetFor(int universe) const;
    // Universe -> address for every universe of every enabled node (the first node wins).
    QMap<int, QString> universeTargets() const;

    bool operator==(const PixelPatch &) const = default;
};

// Rotation reduced into 0..359.
inline int reducedRotation(int degrees)
{
    const int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}
