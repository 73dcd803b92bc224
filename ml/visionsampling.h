#pragma once

#include <cstdint>
#include <vector>

// Reading an RGB888 frame (3 bytes per pixel, R G B) into the input tensors of the vision models.

struct RgbSample {
    float r = 0;
    float g = 0;
    float b = 0;
};

// Bilinear sample at (x, y) in pixels (pixel centres at +0.5). A position that is not a number is
// black; with `blackOutside`, so is one beyond half a pixel outside the frame. Otherwise the
// position is clamped to the outermost pixel centres.
RgbSample sampleRgbBilinear(const uint8_t *frame, int width, int height, int bytesPerRow, float x,
                            float y, bool blackOutside);

// Fills a size x size x 3 tensor (rows, columns, R G B) whose pixel (x, y) samples the frame at
// origin + (x + 0.5) u + (y + 0.5) v, each channel c stored as c * scale + offset.
struct SampleGrid {
    float originX = 0;
    float originY = 0;
    float uX = 1, uY = 0; // frame step per tensor column
    float vX = 0, vY = 1; // frame step per tensor row
};
void fillTensorFromFrame(const uint8_t *frame, int width, int height, int bytesPerRow,
                         const SampleGrid &grid, int size, bool blackOutside, float scale,
                         float offset, std::vector<float> *values);

// The grid of a square region of side `side` about (centreX, centreY), turned by `rotation`,
// sampled by `size` x `size` tensor pixels; stepX and stepY scale the two axes separately (for
// a rectangle) when given.
SampleGrid rotatedSquareGrid(float centreX, float centreY, float stepX, float stepY, float rotation,
                             int size);
