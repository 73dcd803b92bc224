#pragma once

#include "outputs/cornerpinmap.h"
#include "outputs/outputvertex.h"

#include <QPointF>
#include <QSizeF>

#include <array>
#include <optional>
#include <vector>

struct SliceConfig;

// The geometry of one slice draw, free of any GPU object. Slice space is (u, v) in [0, 1] over the
// slice's output region, u to the right, v downwards. Corner arrays are in strip order: top-left,
// top-right, bottom-left, bottom-right. Output-side slice fields are in display design pixels;
// `scale` (back-buffer width / dispW) takes them to back-buffer pixels.

// A part of the slice in slice space; the whole slice is (0, 0, 1, 1).
struct SliceRect {
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

// The texture rectangle the slice samples: left, top, right, bottom.
struct UvRect {
    float uL = 0, vT = 0, uR = 1, vB = 1;
};

using CornerUvs = std::array<std::array<float, 2>, 4>;

// The size in pixels of the picture the next slice draw samples, kept per thread (each present
// thread draws its own slices); free input rotations turn in picture pixels. (0, 0) at start.
void setCurrentSourceSize(float width, float height);
QSizeF currentSourceSize();

// The projective map from the unit square onto the corner-pinned quadrilateral of the slice.
CornerPinMap cornerPinTransform(const SliceConfig &slice, float scale);
// The same from four corners (top-left, top-right, bottom-right, bottom-left) relative to the
// offset (tx, ty). Degenerate corners fall back to an affine map or to g = h = 0.
CornerPinMap cornerPinFromCorners(const std::array<double, 4> &x, const std::array<double, 4> &y,
                                  double tx, double ty);
bool cornerPinIsFinite(const CornerPinMap &map);

// Clip position (x w, y w, 0, w) of slice point (u, v); w is held at 1e-4 or above so a folded
// quadrilateral never divides by zero or turns over.
std::array<float, 4> projectToClip(const CornerPinMap &map, double u, double v, double targetW,
                                   double targetH);

// Permutes corner texture coordinates by n quarter turns (negative n turns the other way).
CornerUvs quarterTurnCorners(int n, const CornerUvs &corners);
// The texture coordinates of the four corners: mirroring, input rotation (quarter turns within
// 0.001, else free about the centre in picture pixels of currentSourceSize()), then the output
// rotation snapped to quarter turns.
CornerUvs sourceCornerUvs(const SliceConfig &slice, const UvRect &uvRect);

// The corner-pin path's four vertices for the corner u and v values (strip order).
OutputQuad sliceCornerPinQuad(const SliceConfig &slice, float scale, float targetW, float targetH,
                              const std::array<float, 4> &cornerU,
                              const std::array<float, 4> &cornerV, const UvRect &uvRect);

// The corner values of a part of the slice: u (x0, x1, x0, x1), v (y0, y0, y1, y1).
std::array<float, 4> sliceRectCornerU(const SliceRect &rect);
std::array<float, 4> sliceRectCornerV(const SliceRect &rect);

// Mesh warp. A mesh is drawn when it is on, has at least 2 x 2 points and exactly 2 x C x R
// finite numbers; otherwise the slice is a plain corner pin.
bool meshIsValid(const SliceConfig &slice);
// The warped slice-space position of (u, v); points outside the unit square move with the
// nearest edge. A non-finite input counts as 0. Needs a valid mesh (else returns the input).
QPointF meshWarpPoint(const SliceConfig &slice, double u, double v);
// Tessellation segments along an axis of `points` mesh points.
int meshSegments(int points);
// The mesh path's triangle list (six vertices per cell); `grid` is working storage. False, with
// `out` empty, for an invalid mesh.
bool buildMeshTriangles(const SliceConfig &slice, float scale, float targetW, float targetH,
                        const SliceRect &rect, const UvRect &uvRect,
                        std::vector<OutputVertex> &grid, std::vector<OutputVertex> &out);

// Polygon: at least three points and polyIn, polyOut of exactly 2 x polyN finite numbers.
bool polygonIsValid(const SliceConfig &slice);
// The polygon path's fan (3 x polyN vertices); false, with `out` empty, for an invalid polygon.
bool buildPolygonTriangles(const SliceConfig &slice, float scale, float targetW, float targetH,
                           const UvRect &uvRect, std::vector<OutputVertex> &out);
// Back-buffer pixel of a polyOut point.
QPointF polygonOutputPixel(const SliceConfig &slice, float scale, double px, double py);

// A line from a to b (clip space, already divided by w) as a strip of thickness `thicknessPx`
// back-buffer pixels; nothing for a segment shorter than 1e-6. Targets below 1 pixel count as
// 1920 x 1080.
std::optional<OutputQuad> thickLineQuad(QPointF a, QPointF b, float thicknessPx, float targetW,
                                        float targetH);
// Clip position after the division by w.
QPointF clipPoint(const std::array<float, 4> &pos);
