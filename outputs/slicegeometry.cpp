#include "outputs/slicegeometry.h"

#include "outputs/sliceconfig.h"

#include <algorithm>
#include <cmath>

namespace
{

thread_local QSizeF t_sourceSize(0, 0);

// Meshes far beyond anything an operator edits would otherwise tessellate into hundreds of
// megabytes of vertices.
constexpr int maxMeshSegments = 256;

double targetOr(double size, double fallback)
{
    return size >= 1 ? size : fallback;
}

// Whole quarter turns of an angle in degrees, taken to the nearest integer (halves away from
// zero) and reduced modulo 4 without ever converting a huge value to int.
int quarterTurnsOf(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    return int(std::fmod(std::round(degrees / 90.0), 4.0));
}

bool allFinite(const std::vector<float> &values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

struct Vec2 {
    double x = 0, y = 0;
};

Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
Vec2 operator*(double k, Vec2 a)
{
    return {k * a.x, k * a.y};
}

Vec2 hermite(Vec2 p0, Vec2 p1, Vec2 m0, Vec2 m1, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 +
           (t3 - t2) * m1;
}

// Point lookups of a valid mesh with the column and row clamped onto the grid.
class MeshGrid
{
public:
    explicit MeshGrid(const SliceConfig &slice) : m_slice(slice) {}

    int columns() const { return m_slice.meshC; }
    int rows() const { return m_slice.meshR; }
    int indexOf(int col, int row) const
    {
        return std::clamp(col, 0, columns() - 1) + std::clamp(row, 0, rows() - 1) * columns();
    }
    Vec2 point(int col, int row) const
    {
        const size_t i = size_t(indexOf(col, row)) * 2;
        return {m_slice.meshPts[i], m_slice.meshPts[i + 1]};
    }
    const std::array<float, 4> *tangents(int col, int row) const
    {
        const auto it = m_slice.meshTans.find(indexOf(col, row));
        return it == m_slice.meshTans.end() ? nullptr : &it->second;
    }
    Vec2 horizontalTangent(int col, int row) const
    {
        if (const auto *t = tangents(col, row))
            return {(*t)[0], (*t)[1]};
        return 0.5 * (point(col + 1, row) - point(col - 1, row));
    }
    Vec2 verticalTangent(int col, int row) const
    {
        if (const auto *t = tangents(col, row))
            return {(*t)[2], (*t)[3]};
        return 0.5 * (point(col, row + 1) - point(col, row - 1));
    }

private:
    const SliceConfig &m_slice;
};

OutputVertex vertexAt(const std::array<float, 4> &pos, float u, float v, float su, float sv)
{
    OutputVertex out;
    out.pos = pos;
    out.uv = {u, v};
    out.suv = {su, sv};
    return out;
}

} // namespace

void setCurrentSourceSize(float width, float height)
{
    t_sourceSize = QSizeF(width, height);
}

QSizeF currentSourceSize()
{
    return t_sourceSize;
}

CornerPinMap cornerPinFromCorners(const std::array<double, 4> &x, const std::array<double, 4> &y,
                                  double tx, double ty)
{
    CornerPinMap m;
    m.tx = tx;
    m.ty = ty;
    const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    if (std::fabs(sx) < 1e-6 && std::fabs(sy) < 1e-6) {
        m.a = x1 - x0;
        m.b = x2 - x1;
        m.c = x0;
        m.d = y1 - y0;
        m.e = y2 - y1;
        m.f = y0;
        m.g = m.h = 0;
        return m;
    }
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < 1e-9) {
        m.g = m.h = 0;
    } else {
        m.g = (sx * dy2 - dx2 * sy) / den;
        m.h = (dx1 * sy - sx * dy1) / den;
    }
    m.a = x1 - x0 + m.g * x1;
    m.b = x3 - x0 + m.h * x3;
    m.c = x0;
    m.d = y1 - y0 + m.g * y1;
    m.e = y3 - y0 + m.h * y3;
    m.f = y0;
    return m;
}

CornerPinMap cornerPinTransform(const SliceConfig &slice, float scale)
{
    const float s = scale;
    const double w = s * slice.ow; // the scaled fields are single-precision products
    const double h = s * slice.oh;
    // Corners clockwise from the top-left, as the offsets are numbered.
    const std::array<double, 4> x{double(s * slice.wx[0]), w + double(s * slice.wx[1]),
                                  w + double(s * slice.wx[2]), double(s * slice.wx[3])};
    const std::array<double, 4> y{double(s * slice.wy[0]), double(s * slice.wy[1]),
                                  h + double(s * slice.wy[2]), h + double(s * slice.wy[3])};
    return cornerPinFromCorners(x, y, double(s * slice.ox), double(s * slice.oy));
}

bool cornerPinIsFinite(const CornerPinMap &m)
{
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.g, m.h, m.tx, m.ty}) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

std::array<float, 4> projectToClip(const CornerPinMap &m, double u, double v, double targetW,
                                   double targetH)
{
    const double tw = targetOr(targetW, 1920), th = targetOr(targetH, 1080);
    const double w = std::max(1e-4, m.g * u + m.h * v + 1);
    const double X = (m.a * u + m.b * v + m.c) / w + m.tx;
    const double Y = (m.d * u + m.e * v + m.f) / w + m.ty;
    const float cx = float(X / tw * 2 - 1);
    const float cy = float(1 - Y / th * 2);
    const float fw = float(w);
    return {cx * fw, cy * fw, 0.0f, fw};
}

CornerUvs quarterTurnCorners(int n, const CornerUvs &corners)
{
    static constexpr int table[4][4] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    const int q = ((n % 4) + 4) % 4;
    CornerUvs out;
    for (int k = 0; k < 4; ++k)
        out[size_t(k)] = corners[size_t(table[q][k])];
    return out;
}

CornerUvs sourceCornerUvs(const SliceConfig &slice, const UvRect &uvRect)
{
    float uL = uvRect.uL, uR = uvRect.uR, vT = uvRect.vT, vB = uvRect.vB;
    if (slice.mh)
        std::swap(uL, uR);
    if (slice.mv)
        std::swap(vT, vB);
    CornerUvs corners{{{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}}};

    const double inRot = slice.inRot;
    if (inRot != 0 && std::isfinite(inRot)) {
        const double turns = inRot / 90.0;
        const double n = std::round(turns);
        if (std::fabs(turns - n) <= 0.001) {
            corners = quarterTurnCorners(quarterTurnsOf(inRot), corners);
        } else {
            const QSizeF size = currentSourceSize();
            const double wc = size.width(), hc = size.height();
            if (wc > 0 && hc > 0) {
                const double cu = (double(uL) + uR) / 2, cv = (double(vT) + vB) / 2;
                const double t = inRot * 3.141592653589793 / 180;
                const double cs = std::cos(t), sn = std::sin(t);
                for (auto &corner : corners) {
                    const double du = (corner[0] - cu) * wc, dv = (corner[1] - cv) * hc;
                    corner = {float(cu + (du * cs - dv * sn) / wc),
                              float(cv + (du * sn + dv * cs) / hc)};
                }
            }
        }
    }
    return quarterTurnCorners(quarterTurnsOf(slice.outRot), corners);
}

std::array<float, 4> sliceRectCornerU(const SliceRect &rect)
{
    return {rect.x0, rect.x1, rect.x0, rect.x1};
}

std::array<float, 4> sliceRectCornerV(const SliceRect &rect)
{
    return {rect.y0, rect.y0, rect.y1, rect.y1};
}

OutputQuad sliceCornerPinQuad(const SliceConfig &slice, float scale, float targetW, float targetH,
                              const std::array<float, 4> &cornerU,
                              const std::array<float, 4> &cornerV, const UvRect &uvRect)
{
    static constexpr float unit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const CornerPinMap map = cornerPinTransform(slice, scale);
    const CornerUvs uvs = sourceCornerUvs(slice, uvRect);
    OutputQuad quad;
    for (size_t k = 0; k < 4; ++k) {
        quad[k] = vertexAt(projectToClip(map, cornerU[k], cornerV[k], targetW, targetH), uvs[k][0],
                           uvs[k][1], unit[k][0], unit[k][1]);
    }
    return quad;
}

bool meshIsValid(const SliceConfig &slice)
{
    return slice.meshOn && slice.meshC >= 2 && slice.meshR >= 2 &&
           qint64(slice.meshPts.size()) == 2 * qint64(slice.meshC) * qint64(slice.meshR) &&
           allFinite(slice.meshPts);
}

namespace
{

// meshWarpPoint for a mesh already known to be valid.
QPointF warpValidMesh(const SliceConfig &slice, double u, double v)
{
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(v))
        v = 0;
    const MeshGrid grid(slice);
    const int cols = grid.columns(), rows = grid.rows();
    const double uc = std::clamp(u, 0.0, 1.0), vc = std::clamp(v, 0.0, 1.0);
    const int ci = std::min(int(std::floor((cols - 1) * uc)), cols - 2);
    const int rj = std::min(int(std::floor((rows - 1) * vc)), rows - 2);
    const double fx = (cols - 1) * uc - ci;
    const double fy = (rows - 1) * vc - rj;

    Vec2 result;
    if (!slice.meshSmooth) {
        const Vec2 top = (1 - fx) * grid.point(ci, rj) + fx * grid.point(ci + 1, rj);
        const Vec2 bottom = (1 - fx) * grid.point(ci, rj + 1) + fx * grid.point(ci + 1, rj + 1);
        result = (1 - fy) * top + fy * bottom;
    } else {
        // Horizontal curves through rows rj - 1 .. rj + 2, then one vertical curve through them.
        Vec2 q[4];
        for (int k = 0; k < 4; ++k) {
            const int r = std::clamp(rj - 1 + k, 0, rows - 1);
            q[k] = hermite(grid.point(ci, r), grid.point(ci + 1, r), grid.horizontalTangent(ci, r),
                           grid.horizontalTangent(ci + 1, r), fx);
        }
        auto verticalAt = [&](int k) {
            const int r = rj - 1 + k; // k is 1 or 2, so r is a real row
            if (grid.tangents(ci, r) || grid.tangents(ci + 1, r))
                return (1 - fx) * grid.verticalTangent(ci, r) +
                       fx * grid.verticalTangent(ci + 1, r);
            return 0.5 * (q[k + 1] - q[k - 1]);
        };
        result = hermite(q[1], q[2], verticalAt(1), verticalAt(2), fy);
    }
    return {result.x + (u - uc), result.y + (v - vc)};
}

} // namespace

QPointF meshWarpPoint(const SliceConfig &slice, double u, double v)
{
    if (!meshIsValid(slice))
        return {std::isfinite(u) ? u : 0.0, std::isfinite(v) ? v : 0.0};
    return warpValidMesh(slice, u, v);
}

int meshSegments(int points)
{
    const int cells = std::max(points - 1, 1);
    const int perCell = std::clamp(48 / cells, 2, 12);
    return int(std::min<qint64>(qint64(cells) * perCell, maxMeshSegments));
}

bool buildMeshTriangles(const SliceConfig &slice, float scale, float targetW, float targetH,
                        const SliceRect &rect, const UvRect &uvRect,
                        std::vector<OutputVertex> &grid, std::vector<OutputVertex> &out)
{
    grid.clear();
    out.clear();
    if (!meshIsValid(slice))
        return false;
    const int colSegs = meshSegments(slice.meshC);
    const int rowSegs = meshSegments(slice.meshR);
    const CornerPinMap map = cornerPinTransform(slice, scale);
    const CornerUvs uvs = sourceCornerUvs(slice, uvRect);
    const std::array<float, 4> cu = sliceRectCornerU(rect), cv = sliceRectCornerV(rect);
    grid.reserve(size_t(rowSegs + 1) * size_t(colSegs + 1));
    for (int i = 0; i <= rowSegs; ++i) {
        const float gy = float(i) / float(rowSegs);
        for (int j = 0; j <= colSegs; ++j) {
            const float gx = float(j) / float(colSegs);
            const float su = lerp(lerp(cu[0], cu[1], gx), lerp(cu[2], cu[3], gx), gy);
            const float sv = lerp(lerp(cv[0], cv[1], gx), lerp(cv[2], cv[3], gx), gy);
            const QPointF warped = warpValidMesh(slice, su, sv);
            const float tu =
                lerp(lerp(uvs[0][0], uvs[1][0], gx), lerp(uvs[2][0], uvs[3][0], gx), gy);
            const float tv =
                lerp(lerp(uvs[0][1], uvs[1][1], gx), lerp(uvs[2][1], uvs[3][1], gx), gy);
            grid.push_back(vertexAt(projectToClip(map, warped.x(), warped.y(), targetW, targetH),
                                    tu, tv, gx, gy));
        }
    }
    const int stride = colSegs + 1;
    out.reserve(size_t(rowSegs) * size_t(colSegs) * 6);
    for (int i = 0; i < rowSegs; ++i) {
        for (int j = 0; j < colSegs; ++j) {
            const size_t a = size_t(i * stride + j), b = a + 1;
            const size_t c = a + size_t(stride), d = c + 1;
            out.insert(out.end(), {grid[a], grid[b], grid[c], grid[b], grid[d], grid[c]});
        }
    }
    return true;
}

bool polygonIsValid(const SliceConfig &slice)
{
    const qint64 needed = 2 * qint64(slice.polyN);
    return slice.polyN >= 3 && qint64(slice.polyIn.size()) == needed &&
           qint64(slice.polyOut.size()) == needed && allFinite(slice.polyIn) &&
           allFinite(slice.polyOut);
}

QPointF polygonOutputPixel(const SliceConfig &slice, float scale, double px, double py)
{
    return {scale * (double(slice.ox) + double(slice.ow) * px),
            scale * (double(slice.oy) + double(slice.oh) * py)};
}

bool buildPolygonTriangles(const SliceConfig &slice, float scale, float targetW, float targetH,
                           const UvRect &uvRect, std::vector<OutputVertex> &out)
{
    out.clear();
    if (!polygonIsValid(slice))
        return false;
    const double tw = targetOr(targetW, 1920), th = targetOr(targetH, 1080);
    const float uA = slice.mh ? uvRect.uR : uvRect.uL, uB = slice.mh ? uvRect.uL : uvRect.uR;
    const float vA = slice.mv ? uvRect.vB : uvRect.vT, vB = slice.mv ? uvRect.vT : uvRect.vB;
    auto make = [&](double px, double py, double qx, double qy) {
        const QPointF p = polygonOutputPixel(slice, scale, px, py);
        const std::array<float, 4> pos{float(p.x() / tw * 2 - 1), float(1 - p.y() / th * 2), 0.0f,
                                       1.0f};
        return vertexAt(pos, float(uA + (uB - uA) * qx), float(vA + (vB - vA) * qy), float(px),
                        float(py));
    };
    const int n = slice.polyN;
    double mpx = 0, mpy = 0, mqx = 0, mqy = 0;
    for (int i = 0; i < n; ++i) {
        mpx += slice.polyOut[size_t(2 * i)];
        mpy += slice.polyOut[size_t(2 * i + 1)];
        mqx += slice.polyIn[size_t(2 * i)];
        mqy += slice.polyIn[size_t(2 * i + 1)];
    }
    const OutputVertex centre = make(mpx / n, mpy / n, mqx / n, mqy / n);
    auto point = [&](int i) {
        return make(slice.polyOut[size_t(2 * i)], slice.polyOut[size_t(2 * i + 1)],
                    slice.polyIn[size_t(2 * i)], slice.polyIn[size_t(2 * i + 1)]);
    };
    out.reserve(size_t(3 * n));
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), {centre, point(i), point((i + 1) % n)});
    return true;
}

std::optional<OutputQuad> thickLineQuad(QPointF a, QPointF b, float thicknessPx, float targetW,
                                        float targetH)
{
    const double tw = targetOr(targetW, 1920), th = targetOr(targetH, 1080);
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= 1e-6))
        return std::nullopt;
    const double nx = -dy / len * thicknessPx / tw;
    const double ny = dx / len * thicknessPx / th;
    auto at = [](double x, double y) {
        OutputVertex vtx;
        vtx.pos = {float(x), float(y), 0.0f, 1.0f};
        return vtx;
    };
    return OutputQuad{at(a.x() + nx, a.y() + ny), at(b.x() + nx, b.y() + ny),
                      at(a.x() - nx, a.y() - ny), at(b.x() - nx, b.y() - ny)};
}

QPointF clipPoint(const std::array<float, 4> &pos)
{
    const double w = pos[3] != 0 ? pos[3] : 1.0;
    return {pos[0] / w, pos[1] / w};
}
