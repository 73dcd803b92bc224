#pragma once

#include "outputs/drawparams.h"
#include "outputs/outputvertex.h"
#include "outputs/slicegeometry.h"
#include "platform/gfx/gfxtypes.h"

class MapperPipeline;
struct SliceConfig;

// Drawing a slice into the bound render target through an output's mapper pipeline. Everything
// runs on the output's present thread; the working vertex arrays are per thread and keep their
// capacity, so a steady frame allocates nothing.

// The slice's own colour values: gains, lifts, gamma, temperature, tint, opacity and tone block.
DrawParams sliceDrawParams(const SliceConfig &slice);

// Draws the part `rect` of the slice (normally the whole slice) sampling `uvRect` of `texture`:
// the polygon when polyOn (nothing when it is invalid), else the mesh when it is valid, else the
// corner pin. A quadrilateral that is not finite is not drawn.
void drawSlice(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice, float scale,
               float targetW, float targetH, const SliceRect &rect, const UvRect &uvRect,
               const GfxTextureViewPtr &texture, const DrawParams &params);

// Sets the pipeline's blend vectors for the slice (or only clears the enable value when the
// slice blends no edge) and uploads the blend table when the curve changed.
void prepareSliceBlend(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice);

// Guides. Outlines are solid lines of the given thickness in back-buffer pixels.
void drawQuadOutline(MapperPipeline &pipeline, GfxContext *context, const OutputQuad &quad, float r,
                     float g, float b, float thicknessPx, float opacity, float targetW,
                     float targetH);
void drawPolygonOutline(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                        float scale, float r, float g, float b, float thicknessPx, float opacity,
                        float targetW, float targetH);
// The mesh lines and point crosses; drawn whenever meshEdit is set and the mesh is valid.
void drawMeshOverlay(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                     float scale, float targetW, float targetH);
// The outline of a slice as the guides show it: a selected slice gets a faint white fill and a
// white 3-pixel outline, any other one a 2-pixel outline in its identification colour.
void drawSliceGuides(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                     float scale, float targetW, float targetH);
