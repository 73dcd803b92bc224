#pragma once

#include "engine/cullrole.h"
#include "engine/splitmode.h"

#include <QList>
#include <QRectF>

struct LayerState;

// The box a transformed layer covers on the canvas and the per-machine decision whether a layer
// is drawn at all. Pure functions: the cull self-test and the proxy choice call them too.

struct LayerBox {
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
};

// The unpadded box of a quad of w x h whose anchor (percent of the size) sits at (px, py),
// turned about the anchor by +rotation and -rotation together.
LayerBox zmLayerAabb(float px, float py, float w, float h, float rotationDeg, float anchorXPct,
                     float anchorYPct);

// zmLayerAabb with the crop applied before the turn and a margin of 1 % of `pad` after it,
// except for a pixel-exact layer (no turn, 100 % scale, whole-pixel position).
LayerBox layerBounds(float px, float py, float w, float h, float rotationDeg, float anchorXPct,
                     float anchorYPct, double scaleXPct, double scaleYPct, float cropL = 0,
                     float cropT = 0, float cropR = 0, float cropB = 0, float pad = 0);

// Who culls what: 1 cull, 0 draw, -1 decided by the region test.
int cullDecision(CullRole role, SplitMode kind, bool noRegions);
inline int cullPreDecision(CullRole role, SplitMode splitMode, bool regionsEmpty)
{
    return cullDecision(role, splitMode, regionsEmpty);
}

// The region test: strict overlap of the box with any region.
bool boxMeetsRegions(const LayerBox &box, const QList<QRectF> &regions);

// The whole decision for one layer. `sourceWidth`/`sourceHeight` are the layer's source size
// (outputSize, else the last uploaded frame); 0 when the source has no frame yet.
bool cullLayer(CullRole role, const QList<QRectF> &regions, float canvasWidth,
               const LayerState &layer, int sourceWidth, int sourceHeight);
