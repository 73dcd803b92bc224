#pragma once

#include <QSize>

#include <array>

// Geometry of the pictures an engine view shows: how a source is fitted into a frame, where the
// one-source way puts its picture and how big a reduced live preview is uploaded.
class ViewGeometry
{
public:
    // Insets and crops of a source fitted into a frame. Mode 0 fit (insets left, top, right,
    // bottom as fractions of the frame), 2 stretch (all 0), anything else fill (horizontal and
    // vertical crop per side as fractions of the source). All 0 for a size not above 0.
    struct Fit {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
        float cropX = 0;
        float cropY = 0;
    };
    static Fit fitRect(double sourceWidth, double sourceHeight, double frameWidth,
                       double frameHeight, int mode);

    // The clip-space rectangle (x0, y0, x1, y1; y up) of the one-source way: the whole view for
    // routeFit 0 or an unknown source size; routeFit 1 fills the width (letterboxed or cropped
    // at top and bottom); any other value fills the height.
    static std::array<float, 4> routeFitRect(int routeFit, int sourceWidth, int sourceHeight,
                                             int targetWidth, int targetHeight);

    // The texture size of a source: its own size, or, reduced and larger than 480 x 270, a 16:9
    // or wider source 480 wide and a narrower one 270 high (even width).
    static QSize previewTextureSize(int sourceWidth, int sourceHeight, bool reduced);
};
