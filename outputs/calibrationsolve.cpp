#include "outputs/calibrationsolve.h"

#include "media/jobpool.h"
#include "outputs/stripedecode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

namespace
{

constexpr int kBinColumns = 160;
constexpr int kRansacIterations = 800;
constexpr int kMinPoints = 40;
constexpr double kInlierErrSq = 9.0; // 3 grid cells
constexpr uint32_t kGlobalSeed = 2654435769u;
constexpr uint32_t kPlaneSeed = 5369127u;

uint32_t nextState(uint32_t s)
{
    return 1664525u * s + 1013904223u;
}

double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

void addPointRows(double a[2][9], const CalPoint &p)
{
    const double r0[9] = {p.u, p.v, 1, 0, 0, 0, -p.x * p.u, -p.x * p.v, p.x};
    const double r1[9] = {0, 0, 0, p.u, p.v, 1, -p.y * p.u, -p.y * p.v, p.y};
    std::copy(r0, r0 + 9, a[0]);
    std::copy(r1, r1 + 9, a[1]);
}

bool solveFour(const CalPoint *const pts[4], Homography &out)
{
    double m[8][9];
    for (int i = 0; i < 4; ++i) {
        double rows[2][9];
        addPointRows(rows, *pts[i]);
        std::copy(rows[0], rows[0] + 9, m[2 * i]);
        std::copy(rows[1], rows[1] + 9, m[2 * i + 1]);
    }
    double h[8];
    if (!solveLinear8(m, h))
        return false;
    std::copy(h, h + 8, out.begin());
    out[8] = 1;
    return true;
}

// The points of a RANSAC run laid out for the inner loop: projector and camera coordinates,
// the camera ones in grid cells so the error needs no scaling.
struct PointSoa {
    std::vector<double> u, v, x, y;
};

// Laid out in a scattered order: a poor model's misses then show up early in the count, so it
// is given up sooner. The count itself does not depend on the order.
PointSoa gatherPoints(const CalibrationResult &result, const std::vector<int> &indices)
{
    PointSoa s;
    const size_t n = indices.size();
    s.u.resize(n);
    s.v.resize(n);
    s.x.resize(n);
    s.y.resize(n);
    size_t stride = 7919;
    while (n > 1 && std::gcd(stride, n) != 1)
        stride += 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t from = n > 1 ? (i * stride) % n : i;
        const CalPoint &p = result.points[size_t(indices[from])];
        s.u[i] = p.u;
        s.v[i] = p.v;
        s.x[i] = p.x * result.gridW;
        s.y[i] = p.y * result.gridH;
    }
    return s;
}

// Inliers of h among the points; gives up (returning a count that cannot win) once even every
// remaining point would not lift the count to `need`.
int countInliers(const PointSoa &s, const Homography &h, double gridW, double gridH, int need)
{
    const size_t n = s.u.size();
    const double a0 = h[0] * gridW, a1 = h[1] * gridW, a2 = h[2] * gridW;
    const double b0 = h[3] * gridH, b1 = h[4] * gridH, b2 = h[5] * gridH;
    int count = 0;
    size_t i = 0;
    while (i < n) {
        if (count + int(n - i) < need)
            return count;
        // Blocks between the checks keep the inner loop free of branches.
        const size_t end = std::min(n, i + 64);
        int block = 0;
        for (; i < end; ++i) {
            const double u = s.u[i], v = s.v[i];
            const double w = h[6] * u + h[7] * v + h[8];
            const double iw = std::abs(w) < 1e-12 ? 1e12 : 1.0 / w;
            const double dx = (a0 * u + a1 * v + a2) * iw - s.x[i];
            const double dy = (b0 * u + b1 * v + b2) * iw - s.y[i];
            block += dx * dx + dy * dy <= kInlierErrSq ? 1 : 0;
        }
        count += block;
    }
    return count;
}

double planeErrSq(const CalibrationResult &r, const Homography &h, const CalPoint &p)
{
    return pointErrSq(r, h, p);
}

} // namespace

void applyHomography(const Homography &h, double u, double v, double &x, double &y)
{
    const double w = h[6] * u + h[7] * v + h[8];
    const double iw = std::abs(w) < 1e-12 ? 1e12 : 1.0 / w;
    x = (h[0] * u + h[1] * v + h[2]) * iw;
    y = (h[3] * u + h[4] * v + h[5]) * iw;
}

double pointErrSq(const CalibrationResult &result, const Homography &h, const CalPoint &p)
{
    double x, y;
    applyHomography(h, p.u, p.v, x, y);
    const double dx = (x - p.x) * result.gridW;
    const double dy = (y - p.y) * result.gridH;
    return dx * dx + dy * dy;
}

int projectorBinRows(int projW, int projH)
{
    const double w = projW < 2 ? 1.0 : double(projW);
    return std::max(2, int(std::lround(double(projH) * kBinColumns / w)));
}

bool solveLinear8(double m[8][9], double out[8])
{
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r) {
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        }
        if (std::abs(m[pivot][c]) < 1e-12)
            return false;
        if (pivot != c)
            std::swap_ranges(m[c], m[c] + 9, m[pivot]);
        for (int r = 0; r < 8; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            if (f == 0)
                continue;
            for (int k = c; k < 9; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    for (int i = 0; i < 8; ++i)
        out[i] = m[i][8] / m[i][i];
    return true;
}

bool refineHomography(const CalibrationResult &result, const std::vector<int> &indices,
                      const Homography &in, Homography &out)
{
    double ata[8][8] = {};
    double atb[8] = {};
    int used = 0;
    for (int idx : indices) {
        const CalPoint &p = result.points[size_t(idx)];
        if (pointErrSq(result, in, p) > kInlierErrSq)
            continue;
        double rows[2][9];
        addPointRows(rows, p);
        for (const auto &row : rows) {
            for (int i = 0; i < 8; ++i) {
                if (row[i] == 0)
                    continue;
                for (int j = 0; j < 8; ++j)
                    ata[i][j] += row[i] * row[j];
                atb[i] += row[i] * row[8];
            }
        }
        ++used;
    }
    if (used < 8)
        return false;
    double m[8][9];
    for (int i = 0; i < 8; ++i) {
        std::copy(ata[i], ata[i] + 8, m[i]);
        m[i][8] = atb[i];
    }
    double h[8];
    if (!solveLinear8(m, h))
        return false;
    std::copy(h, h + 8, out.begin());
    out[8] = 1;
    return true;
}

bool ransacHomography(const CalibrationResult &result, const std::vector<int> &indices,
                      Homography &out, std::vector<uint8_t> &inlierFlags, double &rms,
                      uint32_t seed)
{
    const int n = int(indices.size());
    if (n < kMinPoints)
        return false;
    const PointSoa soa = gatherPoints(result, indices);

    // The samples and their models come from one generator in iteration order, so the result
    // is the same however the counting is spread over threads.
    struct Model {
        Homography h;
        int iteration;
    };
    std::vector<Model> models;
    models.reserve(kRansacIterations);
    uint32_t state = seed;
    for (int it = 0; it < kRansacIterations; ++it) {
        int picks[4];
        for (int &pick : picks) {
            state = nextState(state);
            pick = int((state >> 8) % uint32_t(n));
        }
        bool distinct = true;
        for (int a = 0; a < 4 && distinct; ++a)
            for (int b = a + 1; b < 4; ++b)
                distinct = distinct && indices[size_t(picks[a])] != indices[size_t(picks[b])];
        if (!distinct)
            continue;
        const CalPoint *pts[4];
        for (int k = 0; k < 4; ++k)
            pts[k] = &result.points[size_t(indices[size_t(picks[k])])];
        Homography h;
        if (solveFour(pts, h))
            models.push_back({h, it});
    }

    // Each chunk keeps its own best (the first of equal counts); a model is given up early once
    // it cannot reach the best count found anywhere so far, since only a strictly higher count
    // or an equal one from an earlier iteration could replace it.
    struct Best {
        int count = -1;
        int model = -1;
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int chunks = n < 2000 ? 1 : int(std::min(8u, hw));
    std::vector<Best> bests(static_cast<size_t>(chunks));
    std::atomic<int> globalBest{-1};
    const double gw = result.gridW, gh = result.gridH;
    const auto runChunk = [&](int c) {
        Best &mine = bests[size_t(c)];
        for (size_t m = size_t(c); m < models.size(); m += size_t(chunks)) {
            const int need = std::max(mine.count + 1, globalBest.load(std::memory_order_relaxed));
            const int count = countInliers(soa, models[m].h, gw, gh, need);
            if (count > mine.count) {
                mine.count = count;
                mine.model = int(m);
                int seen = globalBest.load(std::memory_order_relaxed);
                while (count > seen &&
                       !globalBest.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {
                }
            }
        }
    };
    if (chunks == 1) {
        runChunk(0);
    } else {
        std::vector<JobPool::Job> jobs;
        for (int c = 0; c < chunks; ++c)
            jobs.push_back([&runChunk, c] { runChunk(c); });
        runParallelJobs(jobs);
    }
    int best = -1;
    int bestModel = -1;
    for (const Best &b : bests) {
        if (b.model < 0)
            continue;
        if (b.count > best || (b.count == best && b.model < bestModel)) {
            best = b.count;
            bestModel = b.model;
        }
    }
    const Homography bestH = bestModel >= 0 ? models[size_t(bestModel)].h : kIdentityHomography;
    if (best < 8)
        return false;
    Homography h1, h2;
    if (!refineHomography(result, indices, bestH, h1))
        return false;
    const Homography final = refineHomography(result, indices, h1, h2) ? h2 : h1;
    inlierFlags.assign(result.points.size(), 0);
    int count = 0;
    double sum = 0;
    for (int idx : indices) {
        const double e = pointErrSq(result, final, result.points[size_t(idx)]);
        if (e > kInlierErrSq)
            continue;
        inlierFlags[size_t(idx)] = 1;
        sum += e;
        ++count;
    }
    if (count < 8)
        return false;
    out = final;
    rms = std::sqrt(sum / count);
    return true;
}

bool fitGlobalHomography(CalibrationResult &result)
{
    result.homographyValid = false;
    result.pointCount = 0;
    result.inlierShare = 0;
    result.rmsCells = 0;
    result.points.clear();

    const int cols = kBinColumns;
    const int rows = projectorBinRows(result.projW, result.projH);
    const double pw = std::max(1, result.projW);
    const double ph = std::max(1, result.projH);
    struct Bin {
        double px = 0, py = 0, cx = 0, cy = 0;
        int count = 0;
    };
    std::vector<Bin> bins(size_t(cols) * rows);
    const int gridW = result.gridW;
    const size_t n = result.valid.size();
    for (size_t i = 0; i < n; ++i) {
        if (!result.valid[i])
            continue;
        const int bx = std::clamp(int(std::floor(cols * result.projX[i] / pw)), 0, cols - 1);
        const int by = std::clamp(int(std::floor(rows * result.projY[i] / ph)), 0, rows - 1);
        Bin &b = bins[size_t(by) * cols + bx];
        b.px += result.projX[i];
        b.py += result.projY[i];
        b.cx += double(i % size_t(gridW)) + 0.5;
        b.cy += double(i / size_t(gridW)) + 0.5;
        ++b.count;
    }
    for (const Bin &b : bins) {
        if (b.count < 3)
            continue;
        CalPoint p;
        p.u = b.px / b.count / pw;
        p.v = b.py / b.count / ph;
        p.x = b.cx / b.count / std::max(1, result.gridW);
        p.y = b.cy / b.count / std::max(1, result.gridH);
        result.points.push_back(p);
    }
    result.pointCount = int(result.points.size());
    if (result.pointCount < kMinPoints)
        return false;
    std::vector<int> all(result.points.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    Homography h;
    std::vector<uint8_t> flags;
    double rms = 0;
    if (!ransacHomography(result, all, h, flags, rms, kGlobalSeed))
        return false;
    result.H = h;
    result.inlierShare = double(std::count(flags.begin(), flags.end(), 1)) / result.pointCount;
    result.rmsCells = rms;
    result.homographyValid = true;
    return true;
}

CalPointList convexHull(CalPointList points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    const auto turn = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                         const std::pair<double, double> &b) {
        return cross(a.first - o.first, a.second - o.second, b.first - o.first,
                     b.second - o.second);
    };
    CalPointList hull(points.size() * 2);
    size_t k = 0;
    for (const auto &p : points) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    const size_t lower = k + 1;
    for (size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

namespace
{

bool hullContains(const CalPointList &hull, double x, double y)
{
    const size_t n = hull.size();
    for (size_t i = 0; i < n; ++i) {
        const auto &a = hull[i];
        const auto &b = hull[(i + 1) % n];
        if (cross(b.first - a.first, b.second - a.second, x - a.first, y - a.second) < 0)
            return false;
    }
    return true;
}

} // namespace

void findPlanes(CalibrationResult &result)
{
    result.planes.clear();
    result.centrePlane = -1;
    if (!result.homographyValid || result.points.empty())
        return;
    CalPlane first;
    first.H = result.H;
    first.rmsCells = result.rmsCells;
    result.planes.push_back(first);

    const int need = std::max(result.pointCount / 10, 150);
    for (int extra = 0; extra < 2; ++extra) {
        std::vector<int> remaining;
        for (size_t i = 0; i < result.points.size(); ++i) {
            const bool explained =
                std::any_of(result.planes.begin(), result.planes.end(), [&](const CalPlane &pl) {
                    return planeErrSq(result, pl.H, result.points[i]) <= kInlierErrSq;
                });
            if (!explained)
                remaining.push_back(int(i));
        }
        if (int(remaining.size()) < need)
            break;
        Homography h;
        std::vector<uint8_t> flags;
        double rms = 0;
        if (!ransacHomography(result, remaining, h, flags, rms, kPlaneSeed + uint32_t(extra)))
            break;
        if (std::count(flags.begin(), flags.end(), 1) < need)
            break;
        CalPlane plane;
        plane.H = h;
        plane.rmsCells = rms;
        result.planes.push_back(plane);
    }

    std::vector<CalPointList> members(result.planes.size());
    for (const CalPoint &p : result.points) {
        int owner = -1;
        double bestErr = 0;
        for (size_t k = 0; k < result.planes.size(); ++k) {
            const double e = planeErrSq(result, result.planes[k].H, p);
            if (e <= kInlierErrSq && (owner < 0 || e <= bestErr)) {
                owner = int(k);
                bestErr = e;
            }
        }
        if (owner >= 0)
            members[size_t(owner)].emplace_back(p.x, p.y);
    }
    for (size_t k = 0; k < result.planes.size(); ++k) {
        CalPlane &plane = result.planes[k];
        const CalPointList &pts = members[k];
        plane.inliers = int(pts.size());
        plane.centreX = plane.centreY = 0;
        for (const auto &p : pts) {
            plane.centreX += p.first;
            plane.centreY += p.second;
        }
        if (!pts.empty()) {
            plane.centreX /= double(pts.size());
            plane.centreY /= double(pts.size());
        }
        plane.hull = convexHull(pts);
    }
    for (size_t k = 0; k < result.planes.size(); ++k) {
        const CalPointList &hull = result.planes[k].hull;
        if (hull.size() >= 3 && hullContains(hull, 0.5, 0.5)) {
            result.centrePlane = int(k);
            break;
        }
    }
    if (result.centrePlane < 0)
        result.centrePlane = 0;
}

bool buildInverse(CalibrationResult &result)
{
    const int w = kBinColumns;
    const int h = projectorBinRows(result.projW, result.projH);
    result.invW = w;
    result.invH = h;
    const size_t cells = size_t(w) * h;
    std::vector<double> sumX(cells, 0), sumY(cells, 0);
    std::vector<int> count(cells, 0);
    const double pw = std::max(1, result.projW);
    const double ph = std::max(1, result.projH);
    const size_t gridW = size_t(std::max(1, result.gridW));
    for (size_t i = 0; i < result.valid.size(); ++i) {
        if (!result.valid[i])
            continue;
        const int bx = std::clamp(int(std::floor(w * result.projX[i] / pw)), 0, w - 1);
        const int by = std::clamp(int(std::floor(h * result.projY[i] / ph)), 0, h - 1);
        const size_t k = size_t(by) * w + bx;
        sumX[k] += double(i % gridW);
        sumY[k] += double(i / gridW);
        ++count[k];
    }
    result.invX.assign(cells, 0.0f);
    result.invY.assign(cells, 0.0f);
    result.invValid.assign(cells, 0);
    int filled = 0;
    for (size_t k = 0; k < cells; ++k) {
        if (!count[k])
            continue;
        result.invX[k] = float(sumX[k] / count[k]);
        result.invY[k] = float(sumY[k] / count[k]);
        result.invValid[k] = 1;
        ++filled;
    }
    result.inverseFill = double(filled) / double(cells);
    if (filled < 100)
        return false;

    for (int pass = 0; pass < 300; ++pass) {
        std::vector<float> nx = result.invX, ny = result.invY;
        std::vector<uint8_t> nv = result.invValid;
        int holes = 0;
        int newlyFilled = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t k = size_t(y) * w + x;
                if (result.invValid[k])
                    continue;
                double sx = 0, sy = 0;
                int m = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= w || yy >= h)
                            continue;
                        const size_t j = size_t(yy) * w + xx;
                        if (!result.invValid[j])
                            continue;
                        sx += result.invX[j];
                        sy += result.invY[j];
                        ++m;
                    }
                }
                if (!m) {
                    ++holes;
                    continue;
                }
                nx[k] = float(sx / m);
                ny[k] = float(sy / m);
                nv[k] = 1;
                ++newlyFilled;
            }
        }
        result.invX = std::move(nx);
        result.invY = std::move(ny);
        result.invValid = std::move(nv);
        if (holes == 0 || newlyFilled == 0)
            break;
    }
    return true;
}

int quantile(std::vector<int> values, double q)
{
    if (values.empty())
        return 0;
    const size_t rank = size_t(std::floor(double(values.size() - 1) * q));
    std::nth_element(values.begin(), values.begin() + qint64(rank), values.end());
    return values[rank];
}

bool insideQuad(const double quadX[4], const double quadY[4], double x, double y)
{
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double c =
            cross(quadX[j] - quadX[i], quadY[j] - quadY[i], x - quadX[i], y - quadY[i]);
        if (c == 0)
            continue;
        const int s = c > 0 ? 1 : -1;
        if (sign && s != sign)
            return false;
        sign = s;
    }
    return sign != 0;
}

bool rectInsideQuad(const double quadX[4], const double quadY[4], double cx, double cy,
                    double halfW, double halfH, double scale)
{
    const double w = halfW * scale, h = halfH * scale;
    return insideQuad(quadX, quadY, cx - w, cy - h) && insideQuad(quadX, quadY, cx + w, cy - h) &&
           insideQuad(quadX, quadY, cx + w, cy + h) && insideQuad(quadX, quadY, cx - w, cy + h);
}

bool fitRect(CalibrationResult &result)
{
    const int gridW = std::max(1, result.gridW);
    const int gridH = std::max(1, result.gridH);
    if ((!result.homographyValid || result.inlierShare < 0.9) && result.inverseFill < 0.6) {
        std::vector<int> columns, rows;
        for (size_t i = 0; i < result.valid.size(); ++i) {
            if (!result.valid[i])
                continue;
            columns.push_back(int(i % size_t(gridW)));
            rows.push_back(int(i / size_t(gridW)));
        }
        if (columns.size() >= 50) {
            const double left = double(quantile(columns, 0.002)) / gridW;
            const double right = double(quantile(columns, 0.998) + 1) / gridW;
            if (right - left > 0.001) {
                const double top = double(quantile(rows, 0.002)) / gridH;
                const double bottom = double(quantile(rows, 0.998) + 1) / gridH;
                if (bottom - top > 0.001) {
                    const double qx[4] = {left, right, right, left};
                    const double qy[4] = {top, top, bottom, bottom};
                    std::copy(qx, qx + 4, result.quadX);
                    std::copy(qy, qy + 4, result.quadY);
                    result.rectX = left;
                    result.rectY = top;
                    result.rectW = right - left;
                    result.rectH = bottom - top;
                    result.contentFromMask = true;
                    return true;
                }
            }
        }
    }
    result.contentFromMask = false;
    const double pw = std::max(1, result.projW);
    const double ph = std::max(1, result.projH);
    const double corners[4][2] = {{1, 1}, {pw - 2, 1}, {pw - 2, ph - 2}, {1, ph - 2}};
    for (int c = 0; c < 4; ++c) {
        const double px = corners[c][0], py = corners[c][1];
        if (result.homographyValid) {
            applyHomography(result.H, px / pw, py / ph, result.quadX[c], result.quadY[c]);
            continue;
        }
        double gx = 0, gy = 0;
        const size_t cells = size_t(std::max(0, result.invW)) * size_t(std::max(0, result.invH));
        if (cells && result.invX.size() == cells) {
            const double sx = std::clamp(result.invW * px / pw - 0.5, 0.0, double(result.invW - 1));
            const double sy = std::clamp(result.invH * py / ph - 0.5, 0.0, double(result.invH - 1));
            const int x0 = int(sx), y0 = int(sy);
            const int x1 = std::min(x0 + 1, result.invW - 1);
            const int y1 = std::min(y0 + 1, result.invH - 1);
            const double fx = sx - x0, fy = sy - y0;
            const auto at = [&](const std::vector<float> &m, int x, int y) {
                return double(m[size_t(y) * result.invW + x]);
            };
            const auto lerp2 = [&](const std::vector<float> &m) {
                const double top = at(m, x0, y0) * (1 - fx) + at(m, x1, y0) * fx;
                const double bottom = at(m, x0, y1) * (1 - fx) + at(m, x1, y1) * fx;
                return top * (1 - fy) + bottom * fy;
            };
            gx = lerp2(result.invX);
            gy = lerp2(result.invY);
        }
        result.quadX[c] = gx / gridW;
        result.quadY[c] = gy / gridH;
    }
    const double cx = (result.quadX[0] + result.quadX[1] + result.quadX[2] + result.quadX[3]) / 4;
    const double cy = (result.quadY[0] + result.quadY[1] + result.quadY[2] + result.quadY[3]) / 4;
    if (!insideQuad(result.quadX, result.quadY, cx, cy))
        return false;
    const auto [minX, maxX] = std::minmax_element(result.quadX, result.quadX + 4);
    const auto [minY, maxY] = std::minmax_element(result.quadY, result.quadY + 4);
    const double hw = (*maxX - *minX) / 2;
    const double hh = (*maxY - *minY) / 2;
    if (!rectInsideQuad(result.quadX, result.quadY, cx, cy, hw, hh, 0.02))
        return false;
    double lo = 0.02, hi = 1;
    for (int i = 0; i < 28; ++i) {
        const double mid = (lo + hi) / 2;
        if (rectInsideQuad(result.quadX, result.quadY, cx, cy, hw, hh, mid))
            lo = mid;
        else
            hi = mid;
    }
    result.rectX = cx - lo * hw;
    result.rectY = cy - lo * hh;
    result.rectW = 2 * lo * hw;
    result.rectH = 2 * lo * hh;
    return result.rectW > 1e-4 && result.rectH > 1e-4;
}

bool invertHomography(const Homography &in, Homography &out)
{
    const double a = in[0], b = in[1], c = in[2];
    const double d = in[3], e = in[4], f = in[5];
    const double g = in[6], h = in[7], i = in[8];
    const double c00 = e * i - f * h;
    const double c01 = c * h - b * i;
    const double c02 = b * f - c * e;
    const double c10 = f * g - d * i;
    const double c11 = a * i - c * g;
    const double c12 = c * d - a * f;
    const double c20 = d * h - e * g;
    const double c21 = b * g - a * h;
    const double c22 = a * e - b * d;
    const double det = a * c00 + b * c10 + c * c20;
    if (std::abs(det) < 1e-15)
        return false;
    // Dividing by the last cofactor instead makes the inverse end in 1 like the fitted models.
    const double t = std::abs(c22) > 1e-15 ? c22 : det;
    out = {c00 / t, c01 / t, c02 / t, c10 / t, c11 / t, c12 / t, c20 / t, c21 / t, c22 / t};
    return true;
}

bool homographyFrom4(const double srcX[4], const double srcY[4], const double dstX[4],
                     const double dstY[4], Homography &out)
{
    CalPoint p[4];
    const CalPoint *pts[4];
    for (int k = 0; k < 4; ++k) {
        p[k] = {srcX[k], srcY[k], dstX[k], dstY[k]};
        pts[k] = &p[k];
    }
    return solveFour(pts, out);
}

QString fitCalibration(CalibrationResult &result, const StripeCaptures &captures)
{
    const QString err = decodeStripes(result, captures);
    if (!err.isEmpty())
        return err;
    medianFilterCodes(result);
    if (fitGlobalHomography(result))
        findPlanes(result);
    qint64 sum = 0;
    for (const CalPlane &p : result.planes)
        sum += p.inliers;
    result.planesShare = result.pointCount < 1 ? 0.0 : double(sum) / result.pointCount;
    const qint64 ninety = qint64(result.pointCount) * 9 / 10;
    if (result.planes.size() >= 2 && sum < ninety) {
        result.planes.resize(1);
        result.centrePlane = 0;
    }
    if (!result.planes.empty() && sum >= ninety) {
        // Cells that no wall explains are stray light or occluders: drop them.
        const int w = result.gridW, h = result.gridH;
        const double pw = std::max(1, result.projW), ph = std::max(1, result.projH);
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < w; ++j) {
                const size_t k = size_t(i) * w + j;
                if (!result.valid[k])
                    continue;
                bool near = false;
                for (const CalPlane &p : result.planes) {
                    double x, y;
                    applyHomography(p.H, result.projX[k] / pw, result.projY[k] / ph, x, y);
                    const double dx = w * x - (j + 0.5), dy = h * y - (i + 0.5);
                    if (dx * dx + dy * dy <= 36) {
                        near = true;
                        break;
                    }
                }
                if (!near)
                    result.valid[k] = 0;
            }
        }
    }
    if (!buildInverse(result))
        return QStringLiteral("Decode failed (too few valid pixels)");
    const bool rectOk = fitRect(result);
    if (!rectOk && result.planes.size() < 2)
        return QStringLiteral("Fit failed (degenerate projection area)");
    const qint64 validCells = std::count(result.valid.begin(), result.valid.end(), 1);
    double n = result.regionCells >= 1 ? result.regionCells : result.contrastCells;
    if (result.regionCells < 1 && result.contrastCells < 2)
        n = 1;
    result.coverage = double(validCells) / n;
    return {};
}
