#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <vector>

struct DeckRuntime;
struct DeckTarget;
struct EngineState;
struct RenderSession;
struct LayerState;
class GfxTexture;
struct CompShareMeta;
struct TextStyle;

// Draws one program deck: uploads the frames its layers need, watches whether its decoders keep
// up and draws its layers in order into the deck's target.
class DeckRender
{
public:
    // The deck's target after drawing: the composition's size, or with the atlas on the atlas's
    // size holding only the packed regions; null when there is none.
    static DeckTarget *renderDeck(EngineState &state, const QByteArray &key, DeckRuntime &deck,
                                  int width, int height);
    // Draws `layers` into the target: cleared to opaque (or transparent) black, then each
    // visible, uncalled layer in draw order. fxWidth/fxHeight: the viewport when the target is
    // smaller than the canvas (0: the canvas). With `regions` the target is an atlas: each
    // region of the width x height canvas is drawn at its atlas place, nothing else.
    static void renderDeckLayers(RenderSession &session, const QList<LayerState> &layers,
                                 DeckTarget &target, int width, int height, bool transparent,
                                 int fxWidth = 0, int fxHeight = 0,
                                 const CompShareMeta *regions = nullptr);

    // Draws titles in list order onto a straight-alpha target of the canvas size (a deck's main
    // effect buffer, a route job's buffer), caching their textures in the session.
    static void drawLayerTexts(RenderSession &session, const QList<TextStyle> &titles,
                               const GfxTextureViewPtr &target, int width, int height);

    // Of the last deck drawn by renderDeck: its target's size and the pixels its layer passes
    // covered (the regions' areas with the atlas on, else the whole target). Any thread.
    static void lastDeckTargetSize(int *width, int *height);
    static qint64 lastDeckDrawnArea();

    // Every top-level layer in list order, each followed by its children.
    static std::vector<int> drawOrder(const QList<LayerState> &layers);
    // The layers drawn only as inputs of another layer's effect.
    static std::vector<char> inputOnlyMarks(const QList<LayerState> &layers);
    // The layer's size for placing it: the source's layout size, else its uploaded frame's,
    // else 1920 x 1080.
    static void layerSize(RenderSession &session, const LayerState &layer, int *width, int *height);
    // Draws one layer with its texture, crop, feather, rotation, corner pin and colour
    // correction into the bound target.
    static void drawLayerQuad(RenderSession &session, const LayerState &layer, float canvasWidth,
                              float canvasHeight, bool allowLayerCc);
    // The same at a given NDC rectangle, opacity (0..1), rotation and anchor (percent).
    static void drawLayerQuad(RenderSession &session, const LayerState &layer,
                              const std::array<float, 4> &rect, float opacity, float rotationDeg,
                              float anchorXPct, float anchorYPct, float canvasWidth,
                              float canvasHeight, bool allowLayerCc);
    // The layer's NDC rectangle from its size, scale, position and anchor.
    static std::array<float, 4> layerRect(RenderSession &session, const LayerState &layer,
                                          float canvasWidth, float canvasHeight);
    // A value that stays the same for the same layer list from tick to tick and differs between
    // lists.
    static quint32 identityWord(const QList<LayerState> &layers);
};
