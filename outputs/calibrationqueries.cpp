#include "outputs/calibrationqueries.h"

#include "outputs/calibrationsolve.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace
{

using Hull = std::vector<std::pair<double, double>>;

bool flatNode(const CalibrationResult &r, double a, double b, double &x, double &y)
{
    Homography inv;
    if (!invertHomography(r.H, inv))
        return false;
    double px, py;
    applyHomography(inv, a / std::max(1, r.gridW), b / std::max(1, r.gridH), px, py);
    x = r.projW * std::clamp(px, 0.0, 1.0);
    y = r.projH * std::clamp(py, 0.0, 1.0);
    return true;
}

bool inHull(const Hull &hull, double x, double y)
{
    const size_t n = hull.size();
    for (size_t i = 0; i < n; ++i) {
        const auto &a = hull[i];
        const auto &b = hull[(i + 1) % n];
        if ((b.first - a.first) * (y - a.second) - (b.second - a.second) * (x - a.first) < 0)
            return false;
    }
    return true;
}

bool rectInHull(const Hull &hull, double cx, double cy, double halfW, double halfH)
{
    return inHull(hull, cx - halfW, cy - halfH) && inHull(hull, cx + halfW, cy - halfH) &&
           inHull(hull, cx + halfW, cy + halfH) && inHull(hull, cx - halfW, cy + halfH);
}

} // namespace

bool meshNode(const CalibrationResult &r, double u, double v, double &x, double &y)
{
    const int gw = r.gridW, gh = r.gridH;
    if (gw < 1 || gh < 1)
        return false;
    const double a = (r.rectX + u * r.rectW) * gw;
    const double b = (r.rectY + v * r.rectH) * gh;
    if (r.homographyValid && r.inlierShare >= 0.9 && flatNode(r, a, b, x, y))
        return true;

    const size_t n = size_t(gw) * size_t(gh);
    if (r.valid.size() == n && r.projX.size() == n && r.projY.size() == n) {
        const int cx = std::clamp(int(std::lround(a)), 0, gw - 1);
        const int cy = std::clamp(int(std::lround(b)), 0, gh - 1);
        const int maxRing = r.homographyValid ? 4 : 16;
        for (int d = 0; d <= maxRing; ++d) {
            double sx = 0, sy = 0;
            int m = 0;
            for (int yy = cy - d; yy <= cy + d; ++yy) {
                if (yy < 0 || yy >= gh)
                    continue;
                const bool edgeRow = yy == cy - d || yy == cy + d;
                const int step = edgeRow ? 1 : std::max(1, 2 * d);
                for (int xx = cx - d; xx <= cx + d; xx += step) {
                    if (xx < 0 || xx >= gw)
                        continue;
                    const size_t k = size_t(yy) * gw + xx;
                    if (!r.valid[k])
                        continue;
                    sx += r.projX[k];
                    sy += r.projY[k];
                    ++m;
                }
            }
            if (m) {
                x = sx / m;
                y = sy / m;
                return true;
            }
        }
    }
    if (r.homographyValid && flatNode(r, a, b, x, y))
        return true;

    const size_t cells = size_t(std::max(0, r.invW)) * size_t(std::max(0, r.invH));
    if (!cells || r.invValid.size() != cells)
        return false;
    size_t best = cells;
    double bestD = 0;
    for (size_t k = 0; k < cells; ++k) {
        if (!r.invValid[k])
            continue;
        const double dx = r.invX[k] - a, dy = r.invY[k] - b;
        const double d = dx * dx + dy * dy;
        if (best == cells || d < bestD) {
            best = k;
            bestD = d;
        }
    }
    if (best == cells)
        return false;
    x = (double(best % size_t(r.invW)) + 0.5) * r.projW / r.invW;
    y = (double(best / size_t(r.invW)) + 0.5) * r.projH / r.invH;
    return true;
}

bool planePinRect(const CalibrationResult &r, int k, double aspect, double out[8])
{
    if (k < 0 || size_t(k) >= r.planes.size() || !(aspect > 0))
        return false;
    const CalPlane &plane = r.planes[size_t(k)];
    const Hull &hull = plane.hull;
    if (hull.size() < 3)
        return false;
    double minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (const auto &p : hull) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    const double ratio = aspect * r.gridH / (r.gridW < 2 ? 1.0 : double(r.gridW));
    struct Candidate {
        double cx, cy, g;
    };
    std::vector<Candidate> candidates;
    const double span = std::max((maxY - minY) * ratio, maxX - minX);
    for (int h = 0; h <= 16; ++h) {
        for (int i = 0; i <= 16; ++i) {
            const double cx = minX + (maxX - minX) * i / 16;
            const double cy = minY + (maxY - minY) * h / 16;
            if (!inHull(hull, cx, cy))
                continue;
            double lo = 0, hi = span;
            for (int s = 0; s < 30; ++s) {
                const double mid = (lo + hi) / 2;
                if (rectInHull(hull, cx, cy, mid, mid / ratio))
                    lo = mid;
                else
                    hi = mid;
            }
            candidates.push_back({cx, cy, lo});
        }
    }
    const Candidate *best = nullptr;
    for (const Candidate &c : candidates) {
        if (!best || c.g > best->g)
            best = &c;
    }
    if (!best || best->g <= 1e-4)
        return false;
    double cx = best->cx, cy = best->cy, g = best->g;

    if (r.planes.size() >= 2) {
        const CalPlane *neighbour = nullptr;
        double nearest = 0;
        for (size_t j = 0; j < r.planes.size(); ++j) {
            const CalPlane &o = r.planes[j];
            if (int(j) == k || o.inliers < 1)
                continue;
            const double d = std::hypot(o.centreX - plane.centreX, o.centreY - plane.centreY);
            if (!neighbour || d < nearest) {
                neighbour = &o;
                nearest = d;
            }
        }
        if (neighbour) {
            const double dx = neighbour->centreX - plane.centreX;
            const double dy = neighbour->centreY - plane.centreY;
            const bool alongX = std::abs(dx) >= std::abs(dy);
            const double s = (alongX ? dx : dy) >= 0 ? 1.0 : -1.0;
            const Candidate *far = nullptr;
            for (const Candidate &c : candidates) {
                if (c.g < 0.9 * best->g)
                    continue;
                const double reach = (alongX ? c.cx : c.cy) * s;
                if (!far || reach > (alongX ? far->cx : far->cy) * s)
                    far = &c;
            }
            cx = far->cx;
            cy = far->cy;
            g = 0.999 * far->g;
            double lo = 0, hi = 1;
            for (int step = 0; step < 30; ++step) {
                const double mid = (lo + hi) / 2;
                const double mx = alongX ? cx + mid * s : cx;
                const double my = alongX ? cy : cy + mid * s;
                if (rectInHull(hull, mx, my, g, g / ratio))
                    lo = mid;
                else
                    hi = mid;
            }
            // Back off and shrink a little so the picture ends just inside the fold.
            if (alongX) {
                cx += (lo - 0.003) * s;
                g -= 0.003;
            } else {
                cy += (lo - 0.003) * s;
                g -= 0.003 * ratio;
            }
            g = std::max(g, 1e-4);
        }
    }
    const double hh = g / ratio;
    const double corners[8] = {cx - g, cy - hh, cx + g, cy - hh, cx + g, cy + hh, cx - g, cy + hh};
    std::copy(corners, corners + 8, out);
    return true;
}

bool camToProjector(const CalibrationResult &r, int k, const double cam[8], double out[8])
{
    if (k < 0 || size_t(k) >= r.planes.size())
        return false;
    Homography inv;
    if (!invertHomography(r.planes[size_t(k)].H, inv))
        return false;
    for (int i = 0; i < 4; ++i)
        applyHomography(inv, cam[2 * i], cam[2 * i + 1], out[2 * i], out[2 * i + 1]);
    return true;
}

QImage scanImageInProjectorFrame(const CalibrationResult &r)
{
    const size_t gridCells = size_t(std::max(0, r.gridW)) * size_t(std::max(0, r.gridH));
    const size_t invCells = size_t(std::max(0, r.invW)) * size_t(std::max(0, r.invH));
    if (!gridCells || r.scanImage.size() != gridCells * 3 || !invCells ||
        r.invX.size() != invCells || r.invY.size() != invCells)
        return {};
    const int w = std::max(64, r.projW / 2);
    const int h = std::max(64, r.projH / 2);
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    const auto at = [&](const std::vector<float> &m, int x, int y) {
        return double(m[size_t(y) * r.invW + x]);
    };
    for (int i = 0; i < h; ++i) {
        uchar *row = image.scanLine(i);
        const double sy = std::clamp(r.invH * (i + 0.5) / h - 0.5, 0.0, double(r.invH - 1));
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, r.invH - 1);
        const double fy = sy - y0;
        for (int d = 0; d < w; ++d) {
            const double sx = std::clamp(r.invW * (d + 0.5) / w - 0.5, 0.0, double(r.invW - 1));
            const int x0 = int(sx);
            const int x1 = std::min(x0 + 1, r.invW - 1);
            const double fx = sx - x0;
            const auto lerp2 = [&](const std::vector<float> &m) {
                const double top = at(m, x0, y0) * (1 - fx) + at(m, x1, y0) * fx;
                const double bottom = at(m, x0, y1) * (1 - fx) + at(m, x1, y1) * fx;
                return top * (1 - fy) + bottom * fy;
            };
            const int gx = std::clamp(int(std::lround(lerp2(r.invX))), 0, r.gridW - 1);
            const int gy = std::clamp(int(std::lround(lerp2(r.invY))), 0, r.gridH - 1);
            const uint8_t *rgb = r.scanImage.data() + (size_t(gy) * r.gridW + gx) * 3;
            row[d * 4 + 0] = rgb[0];
            row[d * 4 + 1] = rgb[1];
            row[d * 4 + 2] = rgb[2];
            row[d * 4 + 3] = 255;
        }
    }
    return image;
}

bool saveScanImageFile(const CalibrationResult &result, const QString &path)
{
    const QImage image = scanImageInProjectorFrame(result);
    if (image.isNull() || path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray format = info.suffix().toLatin1();
    if (!image.save(&file, format.isEmpty() ? nullptr : format.constData()))
        return false;
    return file.commit();
}
