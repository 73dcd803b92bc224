#pragma once

#include "lighting/universerender.h"

#include <memory>

// Renders the universes of one output picture after another, byte for byte as renderUniverses
// does, and keeps what depends only on the patch, the output index and the picture's shape
// (each cell's box and slots, the curve tables) until one of them changes. A pixel output
// worker owns one; it is not shared between threads.
class UniverseRenderer
{
public:
    UniverseRenderer();
    ~UniverseRenderer();
    UniverseRenderer(const UniverseRenderer &) = delete;
    UniverseRenderer &operator=(const UniverseRenderer &) = delete;

    DmxUniverseFrame render(const PixelPatch &patch, const QImage &picture, int outIndex);

    // How many plans were made so far: a kept plan does not add one.
    int plansMade() const { return m_plansMade; }

    // Plans made after this read boxes eight pixels a load only when allowed and the processor
    // can (tests run the four-pixel path everywhere with it off).
    static void allowEightPixelLoads(bool allowed);

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
    int m_plansMade = 0;
};
