#pragma once

#include "engine/effectexecutor.h"
#include "engine/effectopcode.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <vector>

struct EffectOpRecord;
struct RenderSession;
struct LayerState;

// The pixel box that limits one layer's effect work, top-down like the scissor.
struct LayerScissor {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool pays = false; // the box is noticeably smaller than the canvas
};

// The cell-layout input of a multi-screen op.
struct GridParams {
    int columns = 1;
    int rows = 1;
    int order = 0; // 0 rows, 1 columns, 2 snake, 3 checker, 4 random, 5 centre out, 6 edges in
    int fit = 0;   // 0 fill, 1 fit, 2 stretch
    bool hide = false;
    int layerCount = 0;
    std::array<int, 16> layerNumbers{};
    quint32 seed = 0;
    float size = 0;
    float sizeRandomness = 0;
    float gap = 0;
    int tintMode = 0;
    int colourGradient = 0;
    float colourA[3] = {};
    float colourB[3] = {};
    float hueRandomness = 0;
    float opacityBase = 1;
    float opacityRandomness = 0;
    float rotation = 0;
    float rotationRandomness = 0;
    int sizeGradient = 0;
    float sizeEnd = 0;
    int opacityGradient = 0;
    float opacityEnd = 0;
    float jitter = 0;
    float rotationSpread = 0;
    float wobble = 0;
    float wobbleSpeed = 0;
    float time = 0;
    int mirror = 0;
};

// One cell of a multi-screen grid; its box is in 0..1 of the layer's own rectangle.
struct GridCell {
    int row = 0;
    int column = 0;
    int slot = 0; // index into the op's layer list, -1 for none
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
    float rotation = 0; // degrees
    float opacity = 1;
    int tintMode = 0; // 0 none, 1 colourise, 2 fill
    float tint[3] = {1, 1, 1};
    bool mirrorX = false;
    bool mirrorY = false;
};

// Where one multi-screen cell is drawn: its NDC rectangle (already turned with the layer) and the
// crop that makes a filled picture cover it exactly.
struct CellPlacement {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float cropL = 0;
    float cropT = 0;
    float cropR = 0;
    float cropB = 0;
};

// The effect path of one layer: drawn alone into the fx pair, prepared for ops that read other
// layers, run through the executor and composited onto the deck's main effect buffer.
class LayerEffectPass
{
public:
    // How far an op may draw beyond its layer, in pixels; -1 when it reads the whole frame.
    static int effectOpMargin(const EffectOpRecord &op);
    // The codes that effectOpMargin gives a margin (for finite values).
    static QList<EffectOpCode> boundedEffectOpCodes();
    // The sum of the margins of the layer's ops; -1 when any of them reads the whole frame.
    static int layerEffectMargin(const LayerState &layer);

    // The layer has an op that needs its place on the canvas (crop, mask, person matte, slice
    // echo).
    static bool needsLayerRect(const LayerState &layer);
    // The layer's place from its NDC rectangle (x0, y0, x1, y1).
    static LayerRect layerRectFor(const LayerState &layer, const std::array<float, 4> &rect,
                                  int width, int height);

    // The layer's cropped, turned and corner-pinned quad in pixels, grown by margin + 2 and
    // clamped to the canvas; it pays when it covers less than 90 % of the canvas.
    static LayerScissor layerScissorRect(const LayerState &layer, const std::array<float, 4> &rect,
                                         float rotation, float anchorX, float anchorY, int width,
                                         int height, int margin);
    // The part of the fx buffers cleared for a scissored pass: the box grown by the margin.
    static LayerScissor scissorClearRect(const LayerScissor &box, int margin, int width,
                                         int height);

    // Frame-history keys of a layer's held copies and of a body tracker.
    static quint64 matteKey(quint32 deckWord, int layerIndex);
    static quint64 referencedKey(quint32 deckWord, int layerIndex);
    static quint64 bodyTrackKey(quint32 deckWord, quint32 opKey);

    // Multi-screen grids.
    static GridParams gridParams(const EffectOpRecord &op);
    static std::vector<int> gridCellOrder(int columns, int rows, int order);
    static std::vector<GridCell> buildWarpMesh(const GridParams &params);
    // Places a cell inside the layer rectangle (NDC): fit, fill crop, turned about the pivot with
    // the layer. False when nothing is left to draw.
    static bool placeCell(const GridCell &cell, int fit, const std::array<float, 4> &rect,
                          float rotation, float anchorX, float anchorY, int width, int height,
                          int sourceWidth, int sourceHeight, CellPlacement *out);

    // Binds the current main effect buffer as the target with the normal blend and the base
    // shaders.
    static void bindMainEffectTarget(RenderSession &session);
    // An adjustment layer's ops on the main pair (what lies below it on the deck).
    static void runAdjustment(RenderSession &session, const LayerState &layer, int width,
                              int height);

    // The layer's effect pass. `layer` is the record to draw (the list entry or its tracked copy),
    // `rect` its NDC rectangle.
    static void layerEffectPass(RenderSession &session, const QList<LayerState> &layers, int index,
                                const LayerState &layer, const std::array<float, 4> &rect,
                                int width, int height, bool transparent);
    // Moves `copy` to follow its body-tracking op; false when the copy is not to be drawn.
    static bool applyBodyTrack(RenderSession &session, const QList<LayerState> &layers, int index,
                               const EffectOpRecord &op, LayerState *copy, int width, int height);
    // The session's body-tracking canvas at the deck's size; false when it cannot be made.
    static bool ensureTrackCanvas(RenderSession &session, int width, int height);
    // Draws the op's grid cells into the bound target; answers the number drawn.
    static int drawMultiScreenCells(RenderSession &session, const QList<LayerState> &layers,
                                    int index, float rotation, float anchorX, float anchorY,
                                    const EffectOpRecord &op, const std::array<float, 4> &rect,
                                    int width, int height);
};
