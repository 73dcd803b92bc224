#pragma once

#include "gpu/compsharetypes.h"
#include "platform/gfx/gfxtypes.h"

#include <QImage>
#include <QString>

#include <utility>
#include <vector>

struct OutputConfig;
struct OutputState;
struct SliceConfig;

// One output frame: what it shows, from which shared slot, in which order. Runs on the output's
// present thread with the target bound and cleared to opaque black and the mapper pipeline
// bound. `code` is the calibration request of this frame (below 0: none); W x H the target size.
void composeOutputFrame(OutputState &record, const OutputConfig &cfg, int code, int W, int H);

// The part of a program frame of W x H that the slices read, widened by 2 pixels and snapped
// outwards to 64-pixel steps; false when there is nothing to read.
bool sliceSourceBounds(const std::vector<SliceConfig> &slices, int W, int H,
                       CompShareRegion *region);

// Gray-code stripes for the calibrator: 100 + b vertical stripes of bit b, 200 + b horizontal,
// 300 + b and 400 + b their inverses (one row or one column, stretched when drawn).
QImage calPatternImage(int code, int width, int height);

// The frame-rate label: "name  N fps" on a dark rounded plate, green at the project rate, amber
// below it, red below half of it.
QImage drawFpsLabel(const QString &name, int value, int projectFps);

// The video master acts on brightness, never on opacity: (master clamped to 0..1, opacity).
std::pair<float, float> masterOverlay(float master, float layerOpacity);

// Texture uploads of the configuration's images (present thread).
bool uploadImageTexture(OutputState &record, const QImage &image, GfxTextureViewPtr *view);
void uploadConfigImages(OutputState &record, const OutputConfig &cfg);
bool uploadActionImage(OutputState &record, const OutputConfig &cfg);
void buildFpsOverlay(OutputState &record, const OutputConfig &cfg, int value, int projectFps);
