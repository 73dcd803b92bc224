#pragma once

#include <array>
#include <optional>

// The per-draw colour values of the mapper's constant block. The blend and sweep vectors are not
// here: they come from the pipeline's current state on every draw.
struct DrawParams {
    // hue, saturation, input black, input white, output black, output white
    using ToneBlock = std::array<float, 6>;

    std::array<float, 3> gain{1, 1, 1};
    std::array<float, 3> lift{0, 0, 0};
    float gamma = 1;
    float temperature = 0;
    float tint = 0;
    float opacity = 1;
    // The lift colour at opacity x mask instead of the texture.
    bool solid = false;
    std::optional<ToneBlock> tone;

    static ToneBlock neutralTone() { return {0, 1, 0, 1, 0, 1}; }

    // Gains 1, lifts 0, gamma 1, no temperature or tint, opacity 1, textured.
    static DrawParams neutral() { return {}; }
    // A flat colour at an opacity: what guides, black slices and the white pattern draw.
    static DrawParams solidColour(float r, float g, float b, float opacity)
    {
        DrawParams p;
        p.lift = {r, g, b};
        p.opacity = opacity;
        p.solid = true;
        return p;
    }
};
