#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/layerbounds.h"

#include <cmath>

namespace
{

constexpr float referenceSpan = 6912.0f;

bool about(float value, float expected)
{
    return std::fabs(value - expected) <= 0.5f;
}

LayerBox bounds(float px, float py, float w, float h, float rot, float ax, float ay, double sx,
                double sy, float cropR = 0)
{
    return layerBounds(px, py, w, h, rot, ax, ay, sx, sy, 0, 0, cropR, 0, referenceSpan);
}

} // namespace

// Checks the anchor, rotation, crop and margin rules of the layer boxes and the cull table.
int zmRunCullTest()
{
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] culltest %s: %s", failures);

    const LayerBox corner = zmLayerAabb(0, 0, 800, 600, 0, 0, 0);
    claim(about(corner.minX, 0) && about(corner.minY, 0) && about(corner.maxX, 800) &&
              about(corner.maxY, 600),
          "anchor 0,0 = top-left corner: a file placed at 0,0 occupies its own size from that "
          "corner");

    const LayerBox plain = zmLayerAabb(1000, 500, 400, 200, 0, 50, 50);
    claim(about(plain.minX, 800) && about(plain.maxX, 1200) && about(plain.minY, 400) &&
              about(plain.maxY, 600),
          "no rotation = the quad itself");

    const LayerBox mirror = zmLayerAabb(1000, 500, -400, 200, 0, 50, 50);
    claim(mirror.maxX > mirror.minX && about(mirror.minX, 800) && about(mirror.maxX, 1200),
          "a mirror does not invert the interval");

    const LayerBox swung = zmLayerAabb(1000, 500, 400, 200, 180, 0, 50);
    claim(about(swung.minX, 600) && about(swung.maxX, 1000),
          "anchor on the edge + 180 deg -> the AABB follows the anchor");
    claim(swung.maxX < 1100, "the old bounding circle (which covered px) is no longer accepted");

    const LayerBox diagonal = zmLayerAabb(0, 0, 200, 200, 45, 50, 50);
    claim(about(diagonal.maxX - diagonal.minX, 282.8427f) &&
              about(diagonal.maxY - diagonal.minY, 282.8427f),
          "45 deg about the centre = the quad x sqrt(2)");

    const LayerBox turned = zmLayerAabb(1000, 500, 400, 200, 30, 50, 50);
    claim(about((turned.minX + turned.maxX) / 2, 1000) &&
              about((turned.minY + turned.maxY) / 2, 500),
          "rotating about the centre does not move the centre");

    const LayerBox up = zmLayerAabb(1000, 500, 400, 200, 180, 50, 0);
    claim(about(up.minY, 300) && about(up.maxY, 500),
          "anchor on the top edge + 180 deg -> the AABB moves up");

    const LayerBox piece = bounds(0, 0, 160, 360, 0, 0, 0, 100, 100);
    claim(about(piece.minX, 0) && about(piece.maxX, 160) && about(piece.minY, 0) &&
              about(piece.maxY, 360),
          "a split piece (100 %, 0 deg, whole pixels) ends exactly at its edge - the neighbour "
          "node's region from 160 is not touched");

    const LayerBox cropped = bounds(160, 0, 204, 360, 0, 0, 0, 100, 100, 1.0f / 204.0f);
    claim(about(cropped.minX, 160) && about(cropped.maxX, 363),
          "a 204 px piece cropped to its 203 px slice ends at 363, not 364 - crop counts");

    const LayerBox half = bounds(0, 0, 400, 300, 0, 0, 0, 50, 50);
    claim(about(half.maxX, 469.12f) && about(half.minX, -69.12f),
          "the negative half: a layer scaled to 50 % keeps the 1 % margin (69 px on 6912)");

    const LayerBox fractional = bounds(10.5f, 0, 100, 100, 0, 0, 0, 100, 100);
    claim(about(fractional.minX, -58.62f),
          "a half-pixel position keeps the margin too - only whole-pixel edges go without it");

    const LayerBox turnedMargin = bounds(1000, 500, 400, 200, 180, 0, 50, 100, 100);
    claim(about(turnedMargin.minX, 530.88f) && about(turnedMargin.maxX, 1069.12f),
          "a turned layer keeps the margin and the anchor rule of zmLayerAabb");

    using enum CullRole;
    using enum SplitMode;
    claim(cullDecision(Node, Draft, false) == 1 && cullDecision(Node, Draft, true) == 1,
          "a node never decodes the draft");
    claim(cullDecision(Node, Piece, false) == -1 && cullDecision(Node, Ordinary, false) == -1 &&
              cullDecision(Node, Ordinary, true) == 0,
          "a node decides pieces and ordinary layers by its regions, as before (no regions = "
          "culling off)");
    claim(cullDecision(Master, Ordinary, false) == 0 && cullDecision(Master, Draft, false) == 0 &&
              cullDecision(Master, Ordinary, true) == 0,
          "the master keeps ordinary layers and the draft - its preview of the whole wall loses "
          "nothing");
    claim(cullDecision(Master, Piece, false) == -1 && cullDecision(Master, Piece, true) == 1,
          "the master decides a piece by its own outputs; with no outputs of its own every piece "
          "is for the nodes");
    claim(cullDecision(Off, Piece, true) == 0 && cullDecision(Off, Draft, true) == 0,
          "culling off (no show network): nothing is culled");

    return reportVerdict("[selftest] CULLTEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunCullTest);
