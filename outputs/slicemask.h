#pragma once

#include <QImage>

#include <vector>

// The mask texture of a slice, 1024 x 1024 with straight alpha: type 2 an ellipse over the whole
// image; any other type the polygon of `points` (x0, y0, x1, y1, ... in slice space, odd-even
// fill), the whole image when fewer than three points are given.
QImage buildMaskImage(int maskType, const std::vector<float> &points);

inline constexpr int maskImageSize = 1024;
