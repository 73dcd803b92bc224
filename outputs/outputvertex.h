#pragma once

#include <array>

// One vertex of every output draw: clip position with its w (the perspective of a corner-pinned
// quad), the picture coordinate and the slice coordinate that the mask, the edge blend and the
// sweep read. Tightly packed, 32 bytes, in this order.
struct OutputVertex {
    std::array<float, 4> pos{0, 0, 0, 1};
    std::array<float, 2> uv{0, 0};
    std::array<float, 2> suv{0, 0};
};
static_assert(sizeof(OutputVertex) == 32, "the mapper's input layout reads 32-byte vertices");

// A quad as a triangle strip: top-left, top-right, bottom-left, bottom-right.
using OutputQuad = std::array<OutputVertex, 4>;

// A quad over the whole target, the texture upright.
inline OutputQuad fullTargetQuad()
{
    OutputQuad q;
    q[0].pos = {-1, 1, 0, 1};
    q[1].pos = {1, 1, 0, 1};
    q[2].pos = {-1, -1, 0, 1};
    q[3].pos = {1, -1, 0, 1};
    q[1].uv = {1, 0};
    q[2].uv = {0, 1};
    q[3].uv = {1, 1};
    return q;
}
