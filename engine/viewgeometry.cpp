#include "engine/viewgeometry.h"

#include <algorithm>

ViewGeometry::Fit ViewGeometry::fitRect(double sourceWidth, double sourceHeight, double frameWidth,
                                        double frameHeight, int mode)
{
    Fit fit;
    // NaN sizes fail these comparisons too and leave the picture unfitted.
    if (mode == 2 || !(sourceWidth > 0) || !(sourceHeight > 0) || !(frameWidth > 0) ||
        !(frameHeight > 0))
        return fit;
    const double s = sourceWidth / sourceHeight;
    const double f = frameWidth / frameHeight;
    if (s >= f) {
        const float part = float((1.0 - f / s) / 2.0);
        if (mode == 0)
            fit.top = fit.bottom = part;
        else
            fit.cropX = part;
    } else {
        const float part = float((1.0 - s / f) / 2.0);
        if (mode == 0)
            fit.left = fit.right = part;
        else
            fit.cropY = part;
    }
    return fit;
}

std::array<float, 4> ViewGeometry::routeFitRect(int routeFit, int sourceWidth, int sourceHeight,
                                                int targetWidth, int targetHeight)
{
    if (routeFit == 0 || sourceWidth < 1 || sourceHeight < 1)
        return {-1, 1, 1, -1};
    const float s = float(sourceWidth) / float(sourceHeight);
    const float v = targetHeight < 1 ? s : float(targetWidth) / float(targetHeight);
    if (routeFit == 1)
        return {-1, v / s, 1, -(v / s)};
    return {-(s / v), 1, s / v, -1};
}

QSize ViewGeometry::previewTextureSize(int sourceWidth, int sourceHeight, bool reduced)
{
    if (!reduced || sourceWidth < 1 || sourceHeight < 1 ||
        (sourceWidth <= 480 && sourceHeight <= 270))
        return {sourceWidth, sourceHeight};
    if (qint64(sourceWidth) * 270 >= qint64(sourceHeight) * 480)
        return {480, std::max(1, int(double(sourceHeight) * 480.0 / sourceWidth + 0.5))};
    int width = int(double(sourceWidth) * 270.0 / sourceHeight + 0.5);
    if (width % 2 == 1)
        ++width;
    return {std::max(2, width), 270};
}
